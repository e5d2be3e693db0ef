#include "storage/preferencestore.h"
// Implementation lands with the storage work.
