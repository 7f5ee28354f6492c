# Windows suites of the speech commands (under Wine).
