// Tests built for the browser run under node: they see node's environment
// (INTRO_SOURCE_DIR, GFX_FORCE_SCALAR, GTEST_*) as a native test sees its own.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  if (typeof process === 'undefined') return;
  for (var name in process.env) ENV[name] = process.env[name];
});
