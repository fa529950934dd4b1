/*
 * Provides the storage for the shared services pointer, null at start.
 */
#include "ZorenGlobal.h"

ZorenClass *Zoren = nullptr;
