#pragma once
// The answer to "is it there?" asked of a file system that may fail to answer. An unanswered
// question is never taken for "missing".
namespace vortaline::updater {

enum class presence : int { no = 0, yes = 1, unknown = -1 };

}  // namespace vortaline::updater
