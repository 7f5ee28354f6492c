<#
  What only a real Windows machine with the WebView2 runtime can show: the window with its
  webview, its sizes, the data folder, closing, and the installer's round trip. Run it as the
  ordinary user who will use the program, from a folder holding the installer:

    powershell -ExecutionPolicy Bypass -File check-on-windows.ps1 -Installer .\velko-voting-1.0.0-installer.exe

  It prints PASS/FAIL per check and ends with the checks a person makes in the window.
#>
param([Parameter(Mandatory = $true)][string]$Installer,
      [string]$Identifier = "ir.velko.desktop.voting",
      [string]$Title = -join [char[]](0x631, 0x623, 0x6CC, 0x200C, 0x6AF, 0x6CC, 0x631, 0x6CC))
$ErrorActionPreference = "Stop"
$failures = 0
function Check([string]$what, [bool]$ok, [string]$detail = "") {
  if ($ok) { Write-Host "PASS  $what" } else { Write-Host "FAIL  $what $detail"; $script:failures++ }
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
}
"@

$programs = Join-Path $env:LOCALAPPDATA "Programs\Velko-voting"
$key = "HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall\$Identifier"
$runtime = (Get-ItemProperty "HKLM:\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}" -ErrorAction SilentlyContinue).pv
Check "WebView2 runtime installed ($runtime)" ([bool]$runtime)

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

Write-Host @"

By hand, in the window now open (F12 opens the webview's developer tools):
  a. The voting panel is shown; the title bar and taskbar show the emblem.
  b. In the console of the panel: await __VELKO_HOST__.core.invoke("plugin:app|name") gives "Velko-voting";
     await __VELKO_HOST__.core.invoke("tts_available") gives false (no spd-say on Windows).
  c. Frames get nothing: var f = document.createElement("iframe"); f.src = location.origin + "/";
     document.body.append(f); then (after it loads) f.contentWindow.__VELKO_HOST__ is undefined and
     f.contentWindow.__VELKO_DESKTOP__ is undefined.
  d. After a navigation inside the panel, __VELKO_DESKTOP__ is true again in the new page.
  e. A build whose VELKO_PANEL_URL is empty shows the empty white page at app://localhost/index.html,
     whose location.origin is "app://localhost" and window.isSecureContext true.
  f. Dragging the window to a monitor with another scale keeps the webview filling the client area.
  g. The bulk lane, in the console of the panel with the Network tab open:
     typeof Uint8Array.prototype.setFromBase64 gives "function";
     await __VELKO_HOST__.core.invoke("velko_update_chunk", { data: "AAAA" }) is rejected with
     "no download in progress" (the command's own error, so the call went through), and the
     Network tab shows one POST to velko-bulk://localhost/call with status 200, a request
     body of the secret, the panel's address, velko_update_chunk, "decoded" and 3 bytes, and
     an Access-Control-Allow-Origin of the panel's origin; the same with { data: "AAA*" }
     sends "text" and the text and is rejected with "bad base64".
     await fetch("velko-bulk://localhost/call", { method: "POST", body: "x" }) fails (403,
     nothing to read), and from a page of another origin (about:blank, then the same line)
     the request is not sent at all.
Close the window with its close button when done.
"@
$shell.WaitForExit()
Check "closing the window ends the program with status 0" ($shell.ExitCode -eq 0) "($($shell.ExitCode))"

# 3. Uninstall.
$p = Start-Process "$programs\uninstall.exe" -ArgumentList "/S" -Wait -PassThru
Start-Sleep -Seconds 3
Check "uninstalled" (-not (Test-Path "$programs\velko-voting.exe"))
Check "Apps-list entry removed" (-not (Test-Path $key))
Write-Host "$failures check(s) failed"
exit $failures
