@echo off
rem Starts the Velmora TV overlay server for a streaming PC on the network.
rem The first start makes a long random token and keeps it in
rem velmora-overlay.token beside the program, readable by this Windows user
rem only; every start uses that token. The server reads it from the file, so
rem it never stands on a command line. Delete the file to make a new token.
setlocal
cd /d "%~dp0"
set PORT=8787
rem The league's folder (Velmora TV\docs\league.md): League\ beside the
rem program, made on the first start with a roster of just its header to fill
rem in; each session's results go to League\results\.
set "LEAGUE=%~dp0League"
if not exist "%LEAGUE%\results" mkdir "%LEAGUE%\results"
if not exist "%LEAGUE%\roster.csv" (
  echo simulator_name,full_name,short_name,code,number,country,team,team_colour,photo
) > "%LEAGUE%\roster.csv"
set "TOKEN_FILE=%~dp0velmora-overlay.token"
if not exist "%TOKEN_FILE%" (
  powershell -NoProfile -ExecutionPolicy Bypass -Command "$b = New-Object byte[] 32; [Security.Cryptography.RandomNumberGenerator]::Create().GetBytes($b); [IO.File]::WriteAllText($env:TOKEN_FILE, (($b | ForEach-Object { $_.ToString('x2') }) -join ''))"
  if not exist "%TOKEN_FILE%" (
    echo Could not write %TOKEN_FILE%.
    echo Unpack Velmora TV into a folder you may write to, or start this file once as administrator.
    pause
    exit /b 1
  )
  icacls "%TOKEN_FILE%" /inheritance:r /grant:r "%USERNAME%:F" >nul
  echo A new token was made and kept in %TOKEN_FILE%.
)
echo Velmora TV overlay for a second PC. On the streaming PC, in OBS: a Browser
echo source (1920 x 1080) with one of these URLs (this PC's addresses):
powershell -NoProfile -ExecutionPolicy Bypass -Command "$t = (Get-Content -Raw $env:TOKEN_FILE).Trim(); Get-NetIPAddress -AddressFamily IPv4 | Where-Object { $_.IPAddress -notlike '127.*' -and $_.IPAddress -notlike '169.254.*' } | ForEach-Object { '  http://' + $_.IPAddress + ':' + $env:PORT + '/overlay/broadcast?token=' + $t }; '  The index of every graphic: the same address with /?token=' + $t"
echo Keep the token to yourself: anyone on the network with it sees the graphics.
echo When Windows asks, allow velmora-overlay.exe on private networks.
echo The league: %LEAGUE% (roster.csv, points.json, photos\, results\)
echo.
velmora-overlay.exe --listen 0.0.0.0:%PORT% --token-file "%TOKEN_FILE%" --league "%LEAGUE%" %*
echo.
echo The overlay server stopped (status %ERRORLEVEL%).
pause
