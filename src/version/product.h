#pragma once
// The product every program belongs to; plain macros, so the version
// resource (src/version/version_info.rc) can use them too.
#define IATSTUDY_PRODUCT_NAME "iatstudy"
