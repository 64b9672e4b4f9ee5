#pragma once

// libore-data is built with hidden visibility: only what carries ORE_DATA_EXPORT leaves it.
#if defined(ORE_DATA_BUILD)
#define ORE_DATA_EXPORT __attribute__((visibility("default")))
#else
#define ORE_DATA_EXPORT __attribute__((visibility("default")))
#endif
