#pragma once
// The triangle drawer's failed checks name the source "tridrawer".
#include "korvelx/utility/error.h"

#define KVL_TRIDRAWER_CHECK(expr, message)                                                             \
    do {                                                                                               \
        if (!(expr))                                                                                   \
            ::kvl::throw_check_failure("tridrawer", __LINE__, #expr, (message));                       \
    } while (0)
