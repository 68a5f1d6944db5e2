/*
 * Defines the virtual destructor of the abstract holder of kind lists.
 */
#include "core/product_compatibility.h"

CQVProductCompatibility::~CQVProductCompatibility() = default;
