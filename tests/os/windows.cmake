# Windows suites of the process layer (under Wine).
