; The installer's and uninstaller's own texts, in each language it carries. The pages' texts come
; with the language files of the installer builder; these are the rest. Read as UTF-8.

LangString TextStillRunning ${LANG_ENGLISH} "${PRODUCT} is running. Close it, then choose Retry."
LangString TextStillRunning ${LANG_FARSI} "${PRODUCT} در حال اجراست. آن را ببندید و دوباره تلاش کنید."

; The uninstaller could not remove the program after all; it stops before anything else goes.
LangString TextProgramInUse ${LANG_ENGLISH} "${PRODUCT} is in use and could not be removed. Close it, then uninstall again. Nothing has been removed."
LangString TextProgramInUse ${LANG_FARSI} "${PRODUCT} در حال استفاده است و حذف نشد. آن را ببندید و دوباره حذف کنید. چیزی حذف نشده است."

; Asked by an interactive uninstall; No keeps the profile.
LangString TextRemoveProfile ${LANG_ENGLISH} "Also remove what ${PRODUCT} keeps on this computer: sign-ins, cookies and everything the voting panel stored?$\r$\n$\r$\nChoose No to keep it for a later installation."
LangString TextRemoveProfile ${LANG_FARSI} "آنچه ${PRODUCT} روی این رایانه نگه می‌دارد هم پاک شود؟ ورودها، کوکی‌ها و هر آنچه پنل رأی‌گیری ذخیره کرده است.$\r$\n$\r$\nاگر می‌خواهید برای نصبی دیگر بماند، پاک نکنید."

; What to install is named as the user has to look for it: "Microsoft Edge WebView2 Runtime".
LangString TextRuntimeMissing ${LANG_ENGLISH} "${PRODUCT} needs the Microsoft Edge WebView2 Runtime to show its window, and it is not installed on this computer.$\r$\n$\r$\nInstall $\"Microsoft Edge WebView2 Runtime$\" from Microsoft (or ask your administrator to), then start ${PRODUCT} from the Start menu."
LangString TextRuntimeMissing ${LANG_FARSI} "${PRODUCT} برای نشان دادن پنجره‌اش به Microsoft Edge WebView2 Runtime نیاز دارد که روی این رایانه نصب نیست.$\r$\n$\r$\n«Microsoft Edge WebView2 Runtime» را از Microsoft نصب کنید (یا از مدیر سیستم بخواهید)، سپس ${PRODUCT} را از منوی Start باز کنید."

LangString TextRuntimeTooOld ${LANG_ENGLISH} "${PRODUCT} needs version ${WEBVIEW2_MIN_VERSION} or later of the Microsoft Edge WebView2 Runtime to show its window; this computer has version $RuntimeVersion.$\r$\n$\r$\nInstall $\"Microsoft Edge WebView2 Runtime$\" from Microsoft (or ask your administrator to), then start ${PRODUCT} from the Start menu."
LangString TextRuntimeTooOld ${LANG_FARSI} "${PRODUCT} برای نشان دادن پنجره‌اش به نسخهٔ ${WEBVIEW2_MIN_VERSION} یا تازه‌تر Microsoft Edge WebView2 Runtime نیاز دارد؛ نسخهٔ روی این رایانه $RuntimeVersion است.$\r$\n$\r$\n«Microsoft Edge WebView2 Runtime» را از Microsoft نصب کنید (یا از مدیر سیستم بخواهید)، سپس ${PRODUCT} را از منوی Start باز کنید."

; The Finish page's text when the program cannot start yet.
LangString TextFinishNeedsRuntime ${LANG_ENGLISH} "${PRODUCT} has been installed on your computer, but it cannot start until the Microsoft Edge WebView2 Runtime is installed.$\r$\n$\r$\nClick Finish to close Setup."
LangString TextFinishNeedsRuntime ${LANG_FARSI} "${PRODUCT} روی رایانهٔ شما نصب شد، اما تا Microsoft Edge WebView2 Runtime نصب نشود اجرا نمی‌شود.$\r$\n$\r$\nبرای بستن برنامهٔ نصب روی «پایان» کلیک کنید."
