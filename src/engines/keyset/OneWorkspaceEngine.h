#pragma once
// An engine of one workspace: the shape of the engines over SQL servers and files, whose
// workspace 0 opens every database. For the engines' folders only.

#include "engines/Wiring.h"

#include <utility>

#include "interfaces/DatabaseEngine.h"
#include "vb/Error.h"

namespace outside::keyset {

// `W` is the workspace, made from the engine's options; Workspaces raises 3265 for any index
// but 0.
template <class W>
class OneWorkspaceEngine : public DatabaseEngine {
 public:
  template <class Options>
  explicit OneWorkspaceEngine(Options options) : workspace_(std::move(options)) {}

  Workspace& Workspaces(int index) override {
    if (index != 0)
      vb::Raise(dao::kItemNotFound,
                "Item not found in this collection: workspace " + std::to_string(index) + ".",
                "DBEngine");
    return workspace_;
  }

 private:
  W workspace_;
};

}  // namespace outside::keyset
