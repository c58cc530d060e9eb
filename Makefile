# make        builds build/tollbell and the tests
# make test   builds and runs every test, in the normal build and in the sanitizer build; both
#             suites run and are reported before it fails
# make run    builds the program only and starts the door with a local logon on demo/
# make bench  builds and runs the benchmarks
# make install  installs the program, its manual pages, the demo and the service examples under
#               PREFIX (DESTDIR too); make uninstall removes what the install manifest lists
# make fuzz   builds the fuzzing targets with clang and runs each for FUZZ_SECONDS (default 60)
# make deb    builds the Debian package tollbell_VERSION_ARCH.deb here (ARCH=arm64 or armhf with
#             the cross toolchain of make cross-check; the host's own by default)

JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= clang++-16
# Warnings are errors in these builds (and so in CI, which runs make test); WERROR=OFF for a
# compiler that warns of more.
WERROR ?= ON

.PHONY: all bootstrap bootstrap-test test run bench fuzz install uninstall clean deb

all: bootstrap $(BUILD)/Makefile
	@$(MAKE) --no-print-directory -C $(BUILD) -j$(JOBS)

# The build needs only its own packages; the test tools come with make test.
bootstrap:
	@bash scripts/bootstrap.sh build

bootstrap-test:
	@bash scripts/bootstrap.sh test

$(BUILD)/Makefile: CMakeLists.txt | bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLLBELL_WERROR=$(WERROR) >/dev/null

$(ASAN_BUILD)/Makefile: CMakeLists.txt | bootstrap
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTOLLBELL_SANITIZE=ON \
	  -DTOLLBELL_WERROR=$(WERROR) >/dev/null

test: bootstrap-test all $(ASAN_BUILD)/Makefile
	@$(MAKE) --no-print-directory -C $(ASAN_BUILD) -j$(JOBS)
	@echo "== tests, normal build"; \
	  (cd $(BUILD) && ctest --output-on-failure -j$(JOBS)); normal=$$?; \
	  echo "== tests, address and undefined-behaviour sanitizer build"; \
	  (cd $(ASAN_BUILD) && ctest --output-on-failure -j$(JOBS)); sanitizer=$$?; \
	  word() { [ $$1 = 0 ] && echo passed || echo FAILED; }; \
	  echo "== normal build: $$(word $$normal); sanitizer build: $$(word $$sanitizer)"; \
	  [ $$normal = 0 ] && [ $$sanitizer = 0 ]

# Only the program: the demo needs no test built.
run: bootstrap $(BUILD)/Makefile
	@$(MAKE) --no-print-directory -C $(BUILD) -j$(JOBS) tollbell
	@bash scripts/run-demo.sh

bench: all
	@failed=""; for b in $(BUILD)/bench/*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; \
	  echo "== $$b"; $$b || failed="$$failed $$b"; done; \
	  if [ -n "$$failed" ]; then echo "short of the goal:$$failed"; exit 1; fi

# DESTDIR, when set, is put in front of every installed path (for packaging).
install: all
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# What the last install from $(BUILD) put there, as its manifest lists it (DESTDIR, when set,
# in front again), but the sysop's settings and configurations (etc/default/tollbell,
# etc/tollbell/), which stay as a package's do; and the directories of share/tollbell it leaves
# empty.
uninstall:
	@manifest=$(BUILD)/install_manifest.txt; \
	  [ -f "$$manifest" ] || { echo "uninstall: $$manifest: nothing was installed from $(BUILD)" >&2; exit 1; }; \
	  while IFS= read -r file || [ -n "$$file" ]; do case "$$file" in \
	    */etc/default/tollbell | */etc/tollbell/*) ;; *) rm -f "$(DESTDIR)$$file" ;; esac; \
	  done <"$$manifest"; \
	  grep -o '^.*/share/tollbell/' "$$manifest" | sort -u | while IFS= read -r dir; do \
	    [ -d "$(DESTDIR)$$dir" ] && find "$(DESTDIR)$$dir" -depth -type d -empty -delete; done; true

fuzz:
	@bash scripts/bootstrap.sh fuzz
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTOLLBELL_FUZZ=ON >/dev/null
	@$(MAKE) --no-print-directory -C $(FUZZ_BUILD) -j$(JOBS) fuzz_targets
	@bash scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

# The package is built from a copy of the tree, so nothing of it lands beside the tree.
ARCH ?=
deb:
	@bash scripts/bootstrap.sh deb
	@bash scripts/make_deb.sh "$(ARCH)" $(JOBS)

# make cross-check ARCH=armhf|arm64  cross-builds in build-ARCH and runs the unit and scenario
# tests under qemu-user (as root it installs the cross toolchain first); not part of make test.
.PHONY: cross-check
cross-check:
	@bash scripts/cross_check.sh "$(ARCH)" $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
