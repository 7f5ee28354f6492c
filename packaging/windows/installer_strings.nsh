; The installer's and uninstaller's own texts, in each language it carries. The pages' texts come
; with the language files of the installer builder; these are the rest. Read as UTF-8.

LangString TextStillRunning ${LANG_ENGLISH} "${PRODUCT} is still running. Close it, then choose Retry."
LangString TextStillRunning ${LANG_FARSI} "${PRODUCT} هنوز در حال اجراست. آن را ببندید و دوباره تلاش کنید."

LangString TextRuntimeMissing ${LANG_ENGLISH} "${PRODUCT} shows its window with the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nInstall the Evergreen WebView2 Runtime from Microsoft's WebView2 download page (or ask your administrator to), then start ${PRODUCT} from the Start menu."
LangString TextRuntimeMissing ${LANG_FARSI} "${PRODUCT} پنجره‌اش را با Microsoft Edge WebView2 Runtime نشان می‌دهد که روی این رایانه نصب نیست.$\r$\n$\r$\nEvergreen WebView2 Runtime را از صفحهٔ دریافت WebView2 در وب‌گاه Microsoft نصب کنید (یا از مدیر سیستم بخواهید)، سپس ${PRODUCT} را از منوی Start باز کنید."
