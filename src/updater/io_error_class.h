#pragma once
// The classes of a failed file operation of the swap: what the engine reports when a roll-forward
// stops, and the argument of DESFEITO on the channel ("VIOLACAO", "DISCO", "SUMIU").
namespace vortaline::updater {

enum class io_error_class : int {
  violation = 1,  // in use, locked or refused: another program or the rights
  disk = 2,       // the medium failed or is full
  vanished = 3,   // a file the swap needs is gone
};

}  // namespace vortaline::updater
