<#
  What only a real Windows machine with the WebView2 runtime can show: the window with its
  webview, its sizes and DPI awareness, the data folder, the browser's features turned off, the
  application's own pages kept from other pages, no popups, permissions, other programs'
  addresses, downloads, a hanging page, dead web processes, closing, and the installer's round
  trip. Run it as the ordinary user who will use the program, from a folder holding the
  installer and a program built with the developer tools (cmake --preset windows
  -DVELKO_DEVTOOLS=ON), which the steps that need F12 use:

    powershell -ExecutionPolicy Bypass -File check-on-windows.ps1 -Installer .\velko-voting-1.0.0-installer.exe -DevToolsProgram .\devtools\velko-voting.exe

  It prints PASS/FAIL per check and stops for the checks a person makes in the window; it
  ends the webview's processes itself to stand in for crashes.

  The host's side of steps 2 to 5 (what the window asks of the webview and how it answers its
  events) also runs under Wine against the WebView2 runtime stand-in, in the suites
  windows_standin_* (tests/windows/standin/README.md). What is left here is what only the real
  runtime decides: that its events come as the stand-in plays them, and that Cancel, Handled
  and the scheme registrations take effect in the browser.
#>
param([Parameter(Mandatory = $true)][string]$Installer,
      [Parameter(Mandatory = $true)][string]$DevToolsProgram,
      [string]$Identifier = "ir.velko.desktop.voting",
      [string]$Title = -join [char[]](0x631, 0x623, 0x6CC, 0x200C, 0x6AF, 0x6CC, 0x631, 0x6CC))
$ErrorActionPreference = "Stop"
$failures = 0
function Check([string]$what, [bool]$ok, [string]$detail = "") {
  if ($ok) { Write-Host "PASS  $what" } else { Write-Host "FAIL  $what $detail"; $script:failures++ }
}
function WaitFor([scriptblock]$condition, [int]$seconds) {
  $deadline = (Get-Date).AddSeconds($seconds)
  while ((Get-Date) -lt $deadline) {
    if (& $condition) { return $true }
    Start-Sleep -Milliseconds 500
  }
  return $false
}
# The webview's processes under the program, at any depth.
function WebviewProcesses([int]$root) {
  $all = @(Get-CimInstance Win32_Process)
  $ids = @{ $root = $true }
  do {
    $added = 0
    foreach ($p in $all) {
      if ($ids.ContainsKey([int]$p.ParentProcessId) -and -not $ids.ContainsKey([int]$p.ProcessId)) {
        $ids[[int]$p.ProcessId] = $true; $added++
      }
    }
  } while ($added -gt 0)
  @($all | Where-Object { $ids.ContainsKey([int]$_.ProcessId) -and $_.Name -eq "msedgewebview2.exe" })
}
function Renderers([int]$root) { @(WebviewProcesses $root | Where-Object { $_.CommandLine -match "--type=renderer" }) }
function Browsers([int]$root) { @(WebviewProcesses $root | Where-Object { $_.CommandLine -notmatch "--type=" }) }
function EndAll($processes) {
  foreach ($p in @($processes)) { if ($p) { Stop-Process -Id $p.ProcessId -Force -ErrorAction SilentlyContinue } }
}
# Ends the processes and waits for others of the same kind to take their place.
function EndAndWaitForNew([scriptblock]$list, [int]$seconds) {
  $old = @(& $list | ForEach-Object { $_.ProcessId })
  EndAll (& $list)
  WaitFor { @(& $list | Where-Object { $old -notcontains $_.ProcessId }).Count -gt 0 } $seconds
}

Add-Type @"
using System;
using System.Runtime.InteropServices;
public static class W {
  [StructLayout(LayoutKind.Sequential)] public struct RECT { public int Left, Top, Right, Bottom; }
  [DllImport("user32.dll")] public static extern bool IsZoomed(IntPtr h);
  [DllImport("user32.dll")] public static extern bool ShowWindow(IntPtr h, int cmd);
  [DllImport("user32.dll")] public static extern bool GetClientRect(IntPtr h, out RECT r);
  [DllImport("user32.dll")] public static extern bool SetWindowPos(IntPtr h, IntPtr after, int x, int y, int cx, int cy, uint flags);
  [DllImport("user32.dll")] public static extern uint GetDpiForWindow(IntPtr h);
  [DllImport("user32.dll")] public static extern IntPtr GetMenu(IntPtr h);
  [DllImport("user32.dll")] public static extern IntPtr GetWindowDpiAwarenessContext(IntPtr h);
  [DllImport("user32.dll")] public static extern bool AreDpiAwarenessContextsEqual(IntPtr a, IntPtr b);
  [DllImport("user32.dll", CharSet = CharSet.Unicode)] public static extern IntPtr FindWindowW(string cls, string title);
  [DllImport("ntdll.dll")] public static extern int NtSuspendProcess(IntPtr h);
  [DllImport("ntdll.dll")] public static extern int NtResumeProcess(IntPtr h);
}
"@

$programs = Join-Path $env:LOCALAPPDATA "Programs\Velko-voting"
$key = "HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall\$Identifier"
$runtime = (Get-ItemProperty "HKLM:\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}" -ErrorAction SilentlyContinue).pv
Check "WebView2 runtime installed ($runtime)" ([bool]$runtime)
# The program refuses to start below this one, the first with every interface it needs.
Check "WebView2 runtime at least 110.0.1587.40" ($runtime -and ([version]$runtime -ge [version]"110.0.1587.40"))

# 1. Signature and silent install, no administrator rights.
$signature = Get-AuthenticodeSignature $Installer
Write-Host "      installer signed by: $($signature.SignerCertificate.Subject) ($($signature.Status))"
$p = Start-Process $Installer -ArgumentList "/S" -Wait -PassThru
Check "silent install exits 0" ($p.ExitCode -eq 0) "($($p.ExitCode))"
Check "program installed" (Test-Path "$programs\velko-voting.exe")
Check "loader installed" (Test-Path "$programs\WebView2Loader.dll")
Check "Start-menu shortcut" (Test-Path (Join-Path ([Environment]::GetFolderPath("Programs")) "Velko-voting.lnk"))
Check "Apps-list entry" ((Get-ItemProperty $key -ErrorAction SilentlyContinue).DisplayVersion -eq "1.0.0")

# 2. The window.
$shell = Start-Process "$programs\velko-voting.exe" -PassThru
Start-Sleep -Seconds 8
$shell.Refresh()
Check "program still running after 8 s" (-not $shell.HasExited)
$h = $shell.MainWindowHandle
Check "window title" ($shell.MainWindowTitle -eq $Title) "('$($shell.MainWindowTitle)')"
Check "maximised at start" ([W]::IsZoomed($h))
Check "no menu" ([W]::GetMenu($h) -eq [IntPtr]::Zero)
$dpi = [W]::GetDpiForWindow($h)
# From the manifest: DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 is -4.
Check "per-monitor (v2) DPI aware" ([W]::AreDpiAwarenessContextsEqual([W]::GetWindowDpiAwarenessContext($h), [IntPtr](-4)))
[W]::ShowWindow($h, 9) | Out-Null   # SW_RESTORE
Start-Sleep -Milliseconds 500
$r = New-Object W+RECT
[W]::GetClientRect($h, [ref]$r) | Out-Null
$want = [math]::Round(1280 * $dpi / 96), [math]::Round(800 * $dpi / 96)
Check "restored client area $($want -join 'x') at $dpi DPI" (($r.Right -eq $want[0]) -and ($r.Bottom -eq $want[1])) "(got $($r.Right)x$($r.Bottom))"
[W]::SetWindowPos($h, [IntPtr]::Zero, 0, 0, 10, 10, 0x16) | Out-Null   # NOMOVE|NOZORDER|NOACTIVATE
Start-Sleep -Milliseconds 300
[W]::GetClientRect($h, [ref]$r) | Out-Null
$min = [math]::Round(480 * $dpi / 96), [math]::Round(360 * $dpi / 96)
Check "minimum client area $($min -join 'x')" (($r.Right -ge $min[0]) -and ($r.Bottom -ge $min[1])) "(got $($r.Right)x$($r.Bottom))"
Check "webview data folder under local app data" (Test-Path (Join-Path $env:LOCALAPPDATA $Identifier))

# The shipped window is no browser. By hand, before the steps that need the developer tools.
Write-Host @"

By hand, in the window now open (the shipped build):
  r. F12, Ctrl+Shift+I, Ctrl+Shift+J and Ctrl+Shift+C open no developer tools. Type a few letters
     into a field of the panel: F5, Ctrl+R, Ctrl+Shift+R and Alt+Left leave them there (no reload,
     no step back); Ctrl+P opens no print dialog, Ctrl+F and F3 no find bar; Ctrl+plus, Ctrl+minus,
     Ctrl+wheel and a pinch do not zoom; a two-finger swipe does not go back; hovering a link shows
     no address at the bottom.
  s. A right click on the page beside any field shows no menu; on a link only "Copy link"; in a
     field only editing (undo, redo, cut, copy, paste, paste as plain text, select all, emoji,
     spelling, writing direction): no Back, Reload, Save as, Print, Share, Inspect. Cut, Copy,
     Paste and Select all from that menu work, and so do Ctrl+A, Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+Z.
  t. Typing into a field again after a reload offers nothing typed before (no autofill), and no
     form offers to save a password.
Close the window with its close button when done.
"@
$shell.WaitForExit()
# The rest of the window's steps use the build with the developer tools, from the same folder
# (the program loads the loader beside it).
Copy-Item $DevToolsProgram "$programs\velko-voting-devtools.exe"
$shell = Start-Process "$programs\velko-voting-devtools.exe" -PassThru
Start-Sleep -Seconds 8

# 3. By hand: the page, its frames, downloads (the page asks, the window decides), the bulk lane.
# The window's decisions in g to o run against the stand-in too (windows_standin_app_pages,
# _popups_downloads, _bulk, _channel); here the browser shows whether they take effect.
Write-Host @"

By hand, in the window now open (the build with the developer tools: F12 opens them):
  a. The voting panel is shown; the title bar and taskbar show the emblem.
  b. In the console of the panel: await __VELKO_HOST__.core.invoke("plugin:app|name") gives "Velko-voting";
     await __VELKO_HOST__.core.invoke("tts_available") gives false (no spd-say on Windows).
  c. Frames get nothing: var f = document.createElement("iframe"); f.src = location.origin + "/";
     document.body.append(f); then (after it loads) f.contentWindow.__VELKO_HOST__ is undefined and
     f.contentWindow.__VELKO_DESKTOP__ is undefined.
  d. After a navigation inside the panel, __VELKO_DESKTOP__ is true again in the new page.
  e. A build whose VELKO_PANEL_URL is empty shows the empty white page at app://localhost/index.html
     (the host's own navigation is let through), whose location.origin is "app://localhost" and
     window.isSecureContext true.
  f. Dragging the window to a monitor with another scale keeps the webview filling the client area.
  g. Only the host opens the application's own pages. In the console of the panel:
     location = "app://localhost/index.html"   does nothing: the panel stays, as it does for
     location = "app://LOCALHOST/index.html".
  h. var p = document.createElement("iframe"); p.src = "app://localhost/index.html"; document.body.append(p)
     The frame stays empty, and the Network tab shows no request to app://localhost.
  i. No popups: window.open("https://example.org") opens no window (it gives a window object,
     not null, that loads nothing); neither does a link that asks for one:
     var l = document.createElement("a"); l.href = "https://example.org"; l.target = "_blank";
     document.body.append(l); l.click()
"@
$downloads = (New-Object -ComObject Shell.Application).NameSpace("shell:Downloads").Self.Path
$started = Get-Date
$name = "velko-check-$(Get-Date -Format yyyyMMddHHmmss)"
Write-Host @"

Downloads, in the same console, with $downloads open in Explorer:
  j. var a = document.createElement("a"); a.href = URL.createObjectURL(new Blob(["velko"]));
     a.download = "$name.txt"; a.click()
     A save dialog over the window, in $downloads, named $name.txt. Save it.
  k. a.click() again: the dialog suggests "$name (1).txt". Type $name.txt and Save: a notice
     says it is already there and the dialog stays open. Cancel it.
  l. A burst: for (let i = 0; i < 3; i++) a.click()   gives one dialog only. Cancel it.
  m. A frame: var d = document.createElement("iframe"); d.src = "data:application/octet-stream,velko";
     document.body.append(d)   gives no dialog and no file.
  n. At no point does the webview's own download flyout appear (top right of the page).
  o. The bulk lane, in the console of the panel with the Network tab open:
     typeof Uint8Array.prototype.setFromBase64 gives "function";
     await __VELKO_HOST__.core.invoke("velko_update_chunk", { data: "AAAA" }) is rejected with
     "no download in progress" (the command's own error, so the call went through), and the
     Network tab shows an OPTIONS preflight answered 200, then one POST to
     velko-bulk://localhost/call with status 200, a Velko-Bulk header of the secret, "decoded",
     3, velko_update_chunk and the panel's address, a body of 3 bytes, and an
     Access-Control-Allow-Origin of the panel's origin; the same with { data: "AAA*" } sends
     "text", 4 and the text and is rejected with "bad base64".
     await fetch("velko-bulk://localhost/call", { method: "POST", body: new Blob(["x"]) }) fails
     (403, nothing to read) and the program lives; from a page of another origin (about:blank,
     then the same line) the request is not sent at all, and with
     headers: { "Velko-Bulk": "x" } from a frame of https://x.velko.ir only its preflight is.
  u. Permissions and other programs, in the console of the panel; no prompt appears for any:
     navigator.geolocation.getCurrentPosition(p => console.log(p), e => console.log(e.code)) logs 1;
     await Notification.requestPermission() gives "denied";
     await navigator.mediaDevices.getUserMedia({ video: true }) and ({ audio: true }) are rejected
     with NotAllowedError; await navigator.clipboard.readText() is rejected;
     location = "mailto:voter@velko.ir", then location = "ms-settings:privacy": no dialog, no mail
     program, no Settings window, and the panel stays. Closing and starting the program again,
     the same calls are refused again without a prompt (nothing was remembered).
  v. Frames of another origin, in the console of the panel:
     var f = document.createElement("iframe"); f.src = "https://example.com/"; document.body.append(f)
     Then in the console's context of that frame: alert("x"), confirm("x") and prompt("x") show
     no box and give undefined, false and null at once. In the panel's own context, alert("x")
     is a box titled https://panel.velko.ir. Note what print() in the frame does (WebView2
     cannot refuse it): whether the panel's timers stop while its preview is open.
"@
Read-Host "Press Enter when a to o, u and v are done (leave the window open)" | Out-Null
$saved = Join-Path $downloads "$name.txt"
Check "the saved download holds what the page gave" ((Test-Path $saved) -and ((Get-Content -Raw $saved) -eq "velko"))
$new = @(Get-ChildItem $downloads -File | Where-Object { $_.CreationTime -ge $started })
Check "nothing else in the download folder" ($new.Count -eq 1) "($(($new | ForEach-Object Name) -join ', '))"
Check "no empty file left behind" (@($new | Where-Object { $_.Length -eq 0 }).Count -eq 0)

# 3b. A hanging page: with its renderer stopped, the runtime reports it every few seconds; the
# window loads nothing and, after about 30 s of it, asks whether to load the page again. The
# window's answer to the reports runs against the stand-in (windows_standin_hang); here the
# runtime raises them for a real renderer.
Read-Host "Type a few letters into a field of the panel and leave them there, then press Enter" | Out-Null
$hung = (Renderers $shell.Id)[0]
$hungHandle = (Get-Process -Id $hung.ProcessId).Handle
[W]::NtSuspendProcess($hungHandle) | Out-Null
Write-Host "The page's renderer is stopped. Click into the page and press a key (the runtime sees a hang only on input)."
$hangTitle = "The page is not responding / " + (-join [char[]](0x635, 0x641, 0x62D, 0x647, 0x20, 0x67E, 0x627, 0x633,
  0x62E, 0x20, 0x646, 0x645, 0x6CC, 0x200C, 0x62F, 0x647, 0x62F))
Check "the window asks whether to load the hanging page again" (WaitFor { [W]::FindWindowW("#32770", $hangTitle) -ne [IntPtr]::Zero } 120)
Check "nothing was loaded while the page hung" (@(Renderers $shell.Id | Where-Object { $_.ProcessId -eq $hung.ProcessId }).Count -eq 1)
Read-Host "Choose Cancel in that dialog (Cancel is its default button), then press Enter" | Out-Null
[W]::NtResumeProcess($hungHandle) | Out-Null
Write-Host "By hand: the page answers again and the letters typed before the hang are still there."
Read-Host "Press Enter when checked" | Out-Null

# 4. Dead web processes, ended from outside as a crash ends them. The window's answer to each
# ProcessFailed kind and the budget run against the stand-in (windows_standin_process_failures);
# here the runtime raises them for real processes.
Check "the page has a renderer process" ((Renderers $shell.Id).Count -gt 0)
Check "the page is loaded again after its renderer ended" (EndAndWaitForNew { Renderers $shell.Id } 15)
Check "a new webview after the browser process ended" (EndAndWaitForNew { Browsers $shell.Id } 30)
$shell.Refresh()
Check "program still running after both" (-not $shell.HasExited)
# Four more ends in a few seconds: past the budget of three a minute, whatever came before.
for ($i = 0; $i -lt 4; $i++) {
  WaitFor { (Renderers $shell.Id).Count -gt 0 } 10 | Out-Null
  EndAll (Renderers $shell.Id)
  Start-Sleep -Seconds 2
}
$shell.Refresh()
Check "program still running past the budget" (-not $shell.HasExited)

Write-Host @"

By hand:
  p. The window shows "The page stopped working" under its Persian heading, the Persian text
     right-aligned above the English (the renderer was ended too often), and stays so.
Close the window with its close button when done.
"@
$shell.WaitForExit()
Check "closing the window ends the program with status 0" ($shell.ExitCode -eq 0) "($($shell.ExitCode))"

# 5. The browser process ended past the budget: no webview is left, the window paints the
# message itself. The three restarts must fall within a minute (each takes a few seconds).
$shell = Start-Process "$programs\velko-voting.exe" -PassThru
Start-Sleep -Seconds 8
for ($i = 1; $i -le 3; $i++) {
  Check "browser process ended ($i of 4): a new webview" (EndAndWaitForNew { Browsers $shell.Id } 15)
}
Check "browser process ended (4 of 4): no new webview" (-not (EndAndWaitForNew { Browsers $shell.Id } 15))
$shell.Refresh()
Check "program still running without a webview" (-not $shell.HasExited)
Write-Host @"

By hand:
  q. The window shows the message in Persian (right-aligned, first) and in English ("The page
     stopped working") on white; resizing the window wraps both again.
Close the window with its close button when done.
"@
$shell.WaitForExit()
Check "closing the window without a webview ends the program with status 0" ($shell.ExitCode -eq 0) "($($shell.ExitCode))"

# 6. Uninstall. The build with the developer tools is no part of the installation.
Remove-Item "$programs\velko-voting-devtools.exe" -ErrorAction SilentlyContinue
# Not while the program runs: a silent uninstall (in place, so that its exit
# status is its own) waits about a minute for it, then gives up with nothing removed.
$shell = Start-Process "$programs\velko-voting.exe" -PassThru
WaitFor { $shell.Refresh(); $shell.MainWindowHandle -ne [IntPtr]::Zero } 30 | Out-Null
$p = Start-Process "$programs\uninstall.exe" -ArgumentList "/S", "_?=$programs" -Wait -PassThru
Check "silent uninstall while the program runs gives up" ($p.ExitCode -eq 2) "($($p.ExitCode))"
Check "program, uninstaller and Apps-list entry kept" ((Test-Path "$programs\velko-voting.exe") -and
  (Test-Path "$programs\uninstall.exe") -and (Test-Path $key))
$shell.CloseMainWindow() | Out-Null
$shell.WaitForExit()
$p = Start-Process "$programs\uninstall.exe" -ArgumentList "/S" -Wait -PassThru
Start-Sleep -Seconds 3
Check "uninstalled" (-not (Test-Path "$programs\velko-voting.exe"))
Check "Apps-list entry removed" (-not (Test-Path $key))
Check "the webview's profile kept by a silent uninstall" (Test-Path (Join-Path $env:LOCALAPPDATA $Identifier))
Write-Host @"

By hand: install again, then uninstall from Settings > Apps with the display language Persian
(Settings > Time & language), then English:
  r. Every page and message is in that language; Persian ones are laid out right to left.
  s. The uninstaller asks whether to remove the program's data (sign-ins, cookies); No keeps
     $env:LOCALAPPDATA\$Identifier, Yes removes it.
"@
Write-Host "$failures check(s) failed"
exit $failures
