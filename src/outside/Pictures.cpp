#include "vb/Error.h"
#include "outside/Services.h"

namespace outside {

// Placeholder until the stb_image loader lands: every load fails with a clear error.
PictureLoader& DefaultPictureLoader() {
  struct None : PictureLoader {
    PictureRef Load(const std::string& path) override {
      vb::Raise(vb::kFileNotFound, "Picture '" + path + "' can not be decoded");
    }
  };
  static None none;
  return none;
}

}  // namespace outside
