#pragma once
// Shared by the Linux bindings; each piece has a header of its own beside this one.
