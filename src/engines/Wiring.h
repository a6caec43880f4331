#pragma once
// Included by every header of the engines and of our runtime. Engines are wired into the
// registry by the runtime, the library's entry points and the hosts; the controls and the
// modules they use reach them through interfaces/ alone. Each engine target sets XT_WIRING
// for whoever links it, so a control that includes an engine or runtime header fails to build.
#ifndef XT_WIRING
#error \
    "engine and runtime headers are for the wiring (runtime, library entry points, hosts); controls use interfaces/"
#endif
