/*
 * Holds only the out-of-line destructor of the abstract live foreign key.
 */
#include "core/foreign_key.h"

CQVForeignKey::~CQVForeignKey() = default;
