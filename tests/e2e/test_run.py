"""The run as a whole: banner, report, options, the folder walk, the wait."""

import unittest

from harness import console, error, lines, run


class EmptyFolder(unittest.TestCase):
    def test_no_executable(self):
        r = run()
        self.assertEqual(r.console, console())
        self.assertEqual(r.report, r.console)
        self.assertEqual(r.status, 0)
        self.assertEqual(r.files, {})


if __name__ == "__main__":
    unittest.main()
