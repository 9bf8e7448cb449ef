// The dialog has no Linux view yet: ShowProperties shows nothing and reports that.
#include "kestrane.h"

extern "C" int32_t KESTRANE_CALL ShowProperties(int32_t /*window*/) {
    return 0;
}
