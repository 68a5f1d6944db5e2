/*
 * Defines the virtual destructor, so commands can be deleted through the base.
 */
#include "core/command.h"

CQVCommand::~CQVCommand() = default;
