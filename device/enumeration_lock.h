#pragma once
// The system-wide lock held around every disk enumeration, for all threads and processes.
#include "platform/named_mutex.h"

namespace kmp {

// Created on first use and kept for the life of the process.
platform::NamedMutex& EnumerationLock();

}  // namespace kmp
