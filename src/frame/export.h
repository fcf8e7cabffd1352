// Symbols marked NAX_EXPORT are the only ones that leave libNAXNative.so:
// everything else is built with hidden visibility.
#pragma once

#define NAX_EXPORT __attribute__((visibility("default")))
