/*
 * Holds only the out-of-line destructor of the abstract live index.
 */
#include "core/index.h"

CQVIndex::~CQVIndex() = default;
