#pragma once
// The soft limit on open descriptors raised to the hard one, so that many windows, files and
// connections fit before anything fails with "Too many open files".
namespace platform {

void raise_descriptor_limit();

}  // namespace platform
