// Starts the page once every part of ZX is in place, and what tests and tools
// may ask of it.

ZX.setUp();

Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(ZX.loadFiles);
Module['onAbort'] = function (what) {
  ZX.showOverlay('stopped', 'ZORAX stopped: ' + what);
};

// For tests and tools: the text on the screen, the saves stored in the
// browser so far, and a file of the data folder as the game sees it.
window.zorax = {
  screenText: function () {
    return runtimeInitialized ? UTF8ToString(Module['_zx_screen_text']()) : '';
  },
  storedSaves: function () {
    return ZX.stored;
  },
  readDataFile: function (name) {
    try {
      return FS.readFile(ZX.dataRoot + '/zorax/' + name, {encoding: 'utf8'});
    } catch (e) {
      return null;
    }
  },
};
