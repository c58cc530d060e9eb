#!/usr/bin/python3
"""The layering check on small trees: it passes the floors' own includes and fails on a file
that includes a higher floor, a system header above the platform, or a folder it does not know."""
import unittest

from tree_fixture import run_check as run_tree_check


def run_check(files):
    return run_tree_check("check_layers.py", files)


class LayeringCheckTest(unittest.TestCase):
    def test_includes_downwards_and_within_a_floor_pass(self):
        code, out = run_check({
            "platform/core/cpu.h": "#pragma once\n#include <cstdint>\n",
            "platform/devices/uart.cpp": '#include "platform/core/cpu.h"\n',
            "platform/machine/machine.cpp": '#include "platform/devices/uart.h"\n'
                                            '#include "platform/dos/dos.h"\n',
            "platform/host/line.cpp": '#include "platform/core/line_backend.h"\n'
                                      '#include <sys/socket.h>\n',
            "platform/host/line/line_telnet.cpp": '#include "platform/host/codepage/cp437.h"\n'
                                                  '#include "platform/host/line/line_stream.h"\n',
            "platform/host/console/screen_painter.cpp":
                '#include "platform/host/codepage/cp437.h"\n'
                '#include "platform/core/host.h"\n',
            "platform/host/process/sysop_log.cpp":
                '#include "platform/host/console/terminal_mode.h"\n'
                '#include "platform/host/line/standard_descriptors.h"\n',
            "platform/host/real_host.cpp": '#include "platform/host/process/sysop_log.h"\n'
                                           '#include "platform/host/console/key_decoder.h"\n',
            "door/control/chat.cpp": '#include "door/comm/screen_copy.h"\n'
                                     '#include "door/core/door_info.h"\n'
                                     '#include "platform/core/cpu.h"\n#include <string>\n',
            "pager/main.cpp": '#include "platform/host/real_host.h"\n'
                              '#include "platform/machine/machine.h"\n',
        })
        self.assertEqual((code, out), (0, ""))

    def test_each_upward_include_is_a_fault(self):
        cases = [
            ("platform/core/memory.h", '#include "platform/machine/machine.h"'),
            ("platform/devices/uart16550.cpp", '#include "platform/machine/machine_internal.h"'),
            ("platform/bios/video_bios.cpp", '#include "platform/dos/dos.h"'),
            ("platform/machine/machine_config.cpp",
             '#include "platform/host/line/line_factory.h"'),
            ("platform/host/codepage/cp437.cpp", '#include "platform/host/line/line_stream.h"'),
            ("platform/host/line/line_factory.cpp", '#include "platform/host/process/sysop_log.h"'),
            ("platform/host/line/line_pty.cpp", '#include "platform/host/console/terminal_mode.h"'),
            ("platform/host/console/console_socket.cpp",
             '#include "platform/host/line/startup_wait.h"'),
            ("platform/host/console/key_decoder.cpp", '#include "platform/host/real_host.h"'),
            ("platform/host/process/sysop_log.cpp", '#include "platform/host/real_host.h"'),
            ("platform/sim/sim_host.cpp", '#include "platform/host/real_host.h"'),
            ("console/console.cpp", '#include "door/core/door_info.h"'),
            ("console/console.cpp", '#include "platform/machine/machine.h"'),
            ("door/core/door_info.cpp", '#include "door/comm/serial_driver.h"'),
            ("door/comm/terminal_output.cpp", '#include "door/control/status_line.h"'),
            ("door/setup/drop_files.cpp", '#include "door/startup/door_startup.h"'),
            ("door/control/key_input.cpp", '#include "door/startup/door_startup.h"'),
            ("door/comm/serial_driver.cpp", '#include "pager/frame.h"'),
            ("pager/frame.cpp", '#include "platform/host/real_host.h"'),
        ]
        for path, line in cases:
            with self.subTest(path=path, line=line):
                code, out = run_check({path: "#pragma once\n" + line + "\n"})
                self.assertEqual(code, 1)
                self.assertIn(path + ":2:", out)

    def test_above_the_platform_only_the_pc_face_is_named(self):
        face = ["platform/core/cpu.h", "platform/core/memory.h", "platform/core/program.h",
                "platform/core/program_data.h", "platform/core/node_driver.h",
                "platform/core/line_attach.h", "platform/devices/ports.h",
                "platform/devices/uart_registers.h", "platform/dos/dos.h"]
        code, out = run_check({"door/comm/serial_driver.cpp": "".join(
            '#include "%s"\n' % header for header in face)})
        self.assertEqual((code, out), (0, ""))
        refused = ["platform/core/machine_access.h", "platform/core/entry_state.h",
                   "platform/core/host.h", "platform/core/line_backend.h",
                   "platform/core/port_log.h", "platform/devices/uart_hot_registers.h",
                   "platform/devices/uart16550.h", "platform/core/cpu.h.in"]
        for path in ["door/comm/serial_driver.cpp", "console/console.cpp", "pager/frame.cpp"]:
            for header in refused:
                with self.subTest(path=path, header=header):
                    code, out = run_check({path: '#pragma once\n#include "%s"\n' % header})
                    self.assertEqual(code, 1)
                    self.assertIn('%s:2: %s may not include "%s"' %
                                  (path, path.rsplit("/", 1)[0], header), out)

    def test_a_system_header_above_the_platform_is_a_fault(self):
        for path in ["console/utility.cpp", "door/comm/serial_driver.cpp", "pager/bulletin.cpp"]:
            with self.subTest(path=path):
                code, out = run_check({path: "#include <string>\n#include <unistd.h>\n"})
                self.assertEqual(code, 1)
                self.assertIn(path + ":2:", out)
                self.assertIn("<unistd.h>", out)

    def test_a_file_in_an_unknown_folder_is_a_fault(self):
        code, out = run_check({"platform/uart16550.cpp": "#include <cstdint>\n",
                               "door/newfloor/thing.h": "#pragma once\n"})
        self.assertEqual(code, 1)
        self.assertIn("platform/uart16550.cpp: folder platform has no floor", out)
        self.assertIn("door/newfloor/thing.h: folder door/newfloor has no floor", out)

    def test_only_the_program_entry_may_wire_the_host(self):
        code, out = run_check({"pager/pager_main.cpp": '#include "platform/host/real_host.h"\n'})
        self.assertEqual(code, 1)
        self.assertIn("pager/pager_main.cpp:1:", out)

    def test_inside_the_platform_a_header_stands_where_its_code_is(self):
        core = {"platform/core/program.h": "#pragma once\n",
                "platform/machine/program.cpp": '#include "platform/core/program.h"\n'}
        cases = [
            ("platform/dos/dos_calls.cpp", 1),  # the machine's code, a floor above the DOS
            ("platform/devices/uart16550.cpp", 1),
            ("platform/machine/machine.cpp", 0),
            ("door/control/key_input.cpp", 0),  # above the platform the core is the PC's face
        ]
        for path, expected in cases:
            with self.subTest(path=path):
                code, out = run_check(dict(core, **{
                    path: '#include "platform/core/program.h"\n'}))
                self.assertEqual(code, expected, out)
                if expected:
                    self.assertIn(path + ":1:", out)
                    self.assertIn("its code is in platform/machine/", out)
        code, out = run_check({"platform/core/program.h": "#pragma once\n",
                               "platform/core/program.cpp": '#include "platform/core/program.h"\n',
                               "platform/machine/program.cpp":
                                   '#include "platform/core/program.h"\n',
                               "platform/dos/dos_calls.cpp": '#include "platform/core/program.h"\n'})
        self.assertEqual((code, out), (0, ""))

    def test_modules_of_a_folder_that_include_each_other_in_a_circle_are_a_fault(self):
        code, out = run_check({
            "door/control/key_input.cpp": '#include "door/control/sysop_keys.h"\n',
            "door/control/sysop_keys.cpp": '#include "door/control/chat.h"\n',
            "door/control/chat.h": "#pragma once\n",
            "door/control/chat.cpp": '#include "door/control/chat.h"\n'
                                     '#include "door/control/key_input.h"\n',
            "door/control/key_input.h": "#pragma once\n",
            "door/control/sysop_keys.h": "#pragma once\n",
            "pager/a.h": '#pragma once\n#include "pager/b.h"\n',
            "pager/b.h": '#pragma once\n#include "pager/a.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertEqual(out.splitlines(), [
            "door/control: include circle chat -> key_input -> sysop_keys -> chat",
            "pager: include circle a -> b -> a"])

    def test_a_chain_and_a_module_with_its_inside_are_no_circle(self):
        code, out = run_check({
            "door/control/chat.cpp": '#include "door/control/key_input.h"\n',
            "door/control/key_input.h": "#pragma once\n",
            "door/control/key_input.cpp": '#include "door/control/key_input.h"\n'
                                          '#include "door/control/status_line.h"\n',
            "door/control/status_line.h": "#pragma once\n",
            "platform/dos/dos_file_system.h": "#pragma once\n",
            "platform/dos/dos_file_system_impl.h": '#include "platform/dos/dos_file_system.h"\n',
            "platform/dos/dos_file_system.cpp": '#include "platform/dos/dos_file_system_impl.h"\n',
            "platform/dos/dos_exec.cpp": '#include "platform/dos/dos_file_system_impl.h"\n',
        })
        self.assertEqual((code, out), (0, ""))


if __name__ == "__main__":
    unittest.main()
