// Includes the header named by XT_PROBE_HEADER; built only by the layer tests, which expect it
// to build against some targets and not against others.
#include XT_PROBE_HEADER
