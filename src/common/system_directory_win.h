#pragma once
namespace vortaline {
// Makes the system folder the current folder (internal modes, and the launcher's fallback).
// Returns false and keeps the inherited folder when the system folder cannot be had.
bool use_system_directory();
}
