#include "log.h"

// Warnings are off until the logging rules turn them on.
Q_LOGGING_CATEGORY(lcDecode, "lumeno.decode", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcWrite, "lumeno.write", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcFiles, "lumeno.files", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcWallpaper, "lumeno.wallpaper", QtCriticalMsg)
