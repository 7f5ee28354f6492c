# Windows suites of the installer folder, Authenticode and the update commands (under Wine).
