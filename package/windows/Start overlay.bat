@echo off
rem Starts the Velmora TV overlay server for OBS on this PC. Leave the window
rem open during the broadcast; close it (or press Ctrl-C) to stop the server.
setlocal
cd /d "%~dp0"
set PORT=8787
echo Velmora TV overlay for this PC. In OBS: a Browser source with the URL
echo   http://127.0.0.1:%PORT%/overlay/broadcast   (1920 x 1080)
echo The index of every graphic: http://127.0.0.1:%PORT%/
echo.
velmora-overlay.exe --listen 127.0.0.1:%PORT% %*
echo.
echo The overlay server stopped (status %ERRORLEVEL%).
pause
