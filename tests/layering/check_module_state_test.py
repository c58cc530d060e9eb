#!/usr/bin/python3
"""The module-state check on small trees: a registered instance passes, one without its
registration is a fault, and declarations, constants and the platform's own state are no
instances of a door module."""
import unittest

from tree_fixture import run_check as run_tree_check


def run_check(files):
    return run_tree_check("check_module_state.py", files)


class ModuleStateCheckTest(unittest.TestCase):
    def test_registered_instances_pass(self):
        code, out = run_check({
            "door/comm/serial_driver.cpp":
                "ComPort gComPort;\nconst pc::InitialData kComPortData(gComPort);\n"
                "RxRing gRxRing;\nconst pc::InitialData kRxRingData(gRxRing);\n",
            "console/console.cpp":
                "extern ConsoleState gConsole;\nconstexpr int gLimit = 3;\n"
                "ConsoleState gConsole;\nconst pc::InitialData kConsoleData(gConsole);\n",
            "platform/machine/program.cpp": "ProgramState gProgram;\n",
        })
        self.assertEqual((code, out), (0, ""))

    def test_an_unregistered_instance_is_a_fault(self):
        for path in ["door/control/chat.cpp", "pager/main_menu.cpp", "console/utility.cpp"]:
            with self.subTest(path=path):
                code, out = run_check({
                    path: '#include "x.h"\n\nChatState gChat;\nMenuState gMenu{};\n'
                          "const pc::InitialData kMenuData(gMenu);\n",
                })
                self.assertEqual(code, 1)
                self.assertEqual(out.splitlines(), [
                    f"{path}:3: gChat does not register its start value (pc::InitialData)"])


if __name__ == "__main__":
    unittest.main()
