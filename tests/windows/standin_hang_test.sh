#!/usr/bin/env bash
# A page that hangs, against the WebView2 runtime stand-in: the runtime's reports of a renderer
# that does not answer load nothing and spend nothing of the restart budget; once a hang has
# lasted (1 s in the program with short limits, 30 s in the shipped one) the window asks, once,
# whether to load the page again, and loads it only when the user says so.
# Usage: standin_hang_test.sh <velko-voting.exe> <stand-in WebView2Loader.dll> <program with short limits>
source "$(dirname "$0")/standin_lib.sh"
standin_start "$2"
standin_install "$3"
short_limits=$standin_program
standin_install "$1"

panel='https://panel\.velko\.ir/app/voting\?standalone=1'
title="The page is not responding / صفحه پاسخ نمی‌دهد"
# n reports, 100 ms apart.
reports() { for ((i = 0; i < $1; i++)); do printf 'fail unresponsive\nwait 100\n'; done; }

# Six reports in a row, then three renderer exits: the budget (3 a minute) is the exits' alone.
standin_run reports-then-exits < <(reports 6; printf 'fail render\nfail render\nfail render\nclose\n')
check_eq "$status" 0 "exit status after six hang reports and three renderer exits"
standin_clean
check_eq "$(log_count '^[0-9]+ EVENT ProcessFailed unresponsive')" 6 "hang reports"
# The hanging document stays, with what was typed into it, until the renderer really dies.
log_before '^[0-9]+ EVENT ProcessFailed unresponsive' '^[0-9]+ STEP fail render$'
log_before '^[0-9]+ STEP fail render$' '^[0-9]+ DOCUMENT webview#1 #2 '
check_eq "$(log_count "^[0-9]+ WebView#1::Navigate $panel\$")" 4 "host navigations: the first and one per exit"
log_lacks '::NavigateToString'
log_lacks 'pressing (OK|Cancel)'

# A long hang: asked once while it lasts; Cancel keeps waiting and the page as it is, and asks
# again after another long hang; OK loads the page again.
standin_program=$short_limits
standin_run long-hang < <(reports 15; echo dialog-cancel; reports 15; echo dialog-ok; echo close)
check_eq "$status" 0 "exit status after a long hang"
standin_clean
check_eq "$(log_count '^[0-9]+   pressing (OK|Cancel) in ')" 2 "offers to load the page again"
log_has "^[0-9]+   pressing Cancel in \"$title\"\$"
log_has "^[0-9]+   pressing OK in \"$title\"\$"
log_before '^[0-9]+   pressing Cancel' '^[0-9]+   pressing OK'
# Nothing was loaded before the user said so, and then the last address was.
check_eq "$(log_count "^[0-9]+ WebView#1::Navigate $panel\$")" 2 "host navigations: the first and the one asked for"
log_before '^[0-9]+   pressing OK' "^[0-9]+ EVENT NavigationStarting $panel \\(host's Navigate\\) id 2\$"
log_before '^[0-9]+   pressing OK' '^[0-9]+ DOCUMENT webview#1 #2 '
log_lacks '::NavigateToString'

# An answer about a document that the page itself has replaced meanwhile loads nothing.
standin_run answer-after-navigation < <(reports 15; echo 'navigate https://panel.velko.ir/app/other'; echo dialog-ok; echo close)
check_eq "$status" 0 "exit status after an answer to a replaced document"
standin_clean
log_has "^[0-9]+   pressing OK in \"$title\"\$"
check_eq "$(log_count '^[0-9]+ WebView#1::Navigate ')" 1 "host navigations after the page replaced the hanging document"

echo "windows stand-in hang test passed"
