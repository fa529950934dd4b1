#pragma once

#include "ZorenClass.h"
#include "ZorenDigest.h"

// The one services object of the run. The application object owns it and sets this pointer when
// it opens, before any window; it is null before then and after the object is destroyed.
extern ZorenClass *Zoren;
