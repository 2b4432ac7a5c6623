// Placeholder bodies; replaced by the real module.
#include "door.h"

void DefaultOnHangup() {}
void DefaultOnTimeOut() {}
void DefaultOnTimeUp() {}
