@echo off
rem Extracts the movie of every projector in the folder that holds this file and
rem swfpull.exe: the folder run with /any, which finds compressed movies too. The folder
rem is taken from this file's own path, so that it works wherever both files are copied
rem (a network share included) and whoever starts it. swfpull waits for Enter at its end,
rem which keeps the window open; this file asks for nothing more unless swfpull could
rem not run.
setlocal DisableDelayedExpansion
set "here=%~dp0"
if not exist "%here%swfpull.exe" goto noprogram
rem (pushd reaches a network share too, through a drive letter it maps for the while.
rem Its failure is asked of the errorlevel, which the set above has cleared, and of the
rem folder it leaves current: if the program is not there, neither is the folder.)
pushd "%here%"
if errorlevel 1 goto nofolder
if not exist "swfpull.exe" goto nofolder
"%here%swfpull.exe" /any
if errorlevel 1 pause
popd
exit /b

:noprogram
echo swfpull.exe is not in the folder of this file:
echo "%here%"
echo Copy swfpull.exe there, beside this file, and start it again.
pause
exit /b 1

:nofolder
echo This file's folder cannot be opened:
echo "%here%"
pause
exit /b 1
