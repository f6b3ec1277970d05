// Built only by the layering test, which expects it to fail: the jobs'
// layer must not see the application's headers above it.
#include "instrument/download.h"
#include "app/Unit1.h"
