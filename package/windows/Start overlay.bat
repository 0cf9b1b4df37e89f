@echo off
rem Starts the Velmora TV overlay server for OBS on this PC. Leave the window
rem open during the broadcast; close it (or press Ctrl-C) to stop the server.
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
echo Velmora TV overlay for this PC. In OBS: a Browser source with the URL
echo   http://127.0.0.1:%PORT%/overlay/broadcast   (1920 x 1080)
echo The index of every graphic: http://127.0.0.1:%PORT%/
echo The league: %LEAGUE% (roster.csv, points.json, photos\, results\)
echo.
velmora-overlay.exe --listen 127.0.0.1:%PORT% --league "%LEAGUE%" %*
echo.
echo The overlay server stopped (status %ERRORLEVEL%).
pause
