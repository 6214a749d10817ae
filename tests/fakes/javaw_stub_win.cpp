// Stands in for runtime\bin\javaw.exe where only its presence and image type matter.
int wmain() { return 0; }
