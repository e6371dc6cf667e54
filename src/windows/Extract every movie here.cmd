@echo off
rem Extracts the movie of every projector in the folder that holds this file and
rem swfpull.exe, and in the folders below it: the command line with -r, which finds
rem compressed movies too, takes .exe and .scr files and Linux and macOS projectors, and
rem shows every name as it is. The folder is taken from this file's own path, so that it
rem works wherever both files are copied (a network share included) and whoever starts
rem it. The window waits for a key at the end, so that its lines can be read.
setlocal DisableDelayedExpansion
set "here=%~dp0"
if not exist "%here%swfpull.exe" goto noprogram
rem (pushd reaches a network share too, through a drive letter it maps for the while.
rem Its failure is asked of the errorlevel, which the set above has cleared, and of the
rem folder it leaves current: if the program is not there, neither is the folder.)
pushd "%here%"
if errorlevel 1 goto nofolder
if not exist "swfpull.exe" goto nofolder
"%here%swfpull.exe" -r .
set "status=%errorlevel%"
popd
pause
exit /b %status%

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
