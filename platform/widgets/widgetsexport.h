#pragma once

// libore-widgets is built with hidden visibility: only what carries ORE_WIDGETS_EXPORT leaves it.
#if defined(ORE_WIDGETS_BUILD)
#define ORE_WIDGETS_EXPORT __attribute__((visibility("default")))
#else
#define ORE_WIDGETS_EXPORT __attribute__((visibility("default")))
#endif
