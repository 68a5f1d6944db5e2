/*
 * Holds only the out-of-line destructor of the abstract user function.
 */
#include "core/function.h"

CQVFunction::~CQVFunction() = default;
