// Test hooks of the link search engine.
#pragma once

namespace VKsearch {

// With the uniform walk off, every transitive expansion goes the general
// way (the forward walk over states); tests compare both ways.
void SetUniformWalk(bool on);

}  // namespace VKsearch
