/*
 * Gives marked symbols default visibility, so that other modules can link to them.
 */
#pragma once

#if defined(ORE_HOST_BUILD)
#define ORE_HOST_EXPORT __attribute__((visibility("default")))
#else
#define ORE_HOST_EXPORT __attribute__((visibility("default")))
#endif
