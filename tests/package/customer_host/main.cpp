// customer-host INSTALLATION: loads the installed control library, hands it the installation,
// lists the classes of its type library and creates the machine overview through the class
// factory. Prints one line per class, then the overview's size; exit status 1 on a failure.

#include <dlfcn.h>

#include <iostream>
#include <memory>

#include "library/Library.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: customer-host INSTALLATION\n";
    return 1;
  }
  void* module = dlopen(TAVOLIN_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::cerr << "cannot load " << TAVOLIN_MODULE << ": " << dlerror() << '\n';
    return 1;
  }
  auto getClassObject =
      reinterpret_cast<xtavolin::DllGetClassObjectFn>(dlsym(module, "DllGetClassObject"));
  void* lib = nullptr;
  if (!getClassObject || getClassObject(&xtavolin::kLIBID_XTavolin, &xtavolin::kIID_ILibrary,
                                        &lib) != xtavolin::S_OK) {
    std::cerr << "the library hands out no interface\n";
    return 1;
  }
  auto* library = static_cast<xtavolin::Library*>(lib);
  int status = 0;
  {
    xtavolin::Site site;
    site.installationRoot = argv[1];
    site.errorReports = [&](const outside::ErrorReport&) { status = 1; };
    vb::Error why;
    if (library->SetSite(site, &why) != xtavolin::S_OK) {
      std::cerr << "the installation cannot be used: " << why.number << ' ' << why.description
                << '\n';
      library->Release();
      return 1;
    }
    for (const xtavolin::ClassInfo& c : library->Types().classes)
      std::cout << "class " << c.progId << ' ' << c.clsid.ToString() << '\n';
    std::shared_ptr<outside::Control> view;
    if (library->CreateControl("XTavolin.Tavolin_View", "", &view) != xtavolin::S_OK) {
      std::cerr << "cannot create the overview\n";
      status = 1;
    } else {
      std::cout << view->TypeName() << ' ' << view->Width << 'x' << view->Height << '\n';
    }
  }
  library->Release();
  return status;
}
