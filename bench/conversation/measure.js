// Times a streamed answer inside a page, the same way in the workbench's page and in the bare
// baseline page, so both are measured alike. Defines window.zuvoBenchMeasure(config):
//
//   config.stream   selector of the scrolling conversation element (watched for changes)
//   config.text     selector of an answer's paragraph; the first match added after begin() is
//                   the answer being measured (earlier answers may stay on the page)
//   config.marks    [[name, length], ...]: the time the answer's text first reaches each length
//   config.total    the answer's whole length; reaching it ends the measurement
//
// It returns { begin(), done }: begin() marks the start (the prompt being sent); done is a
// promise of { begin, first, marks: {name: ms}, end } in milliseconds of performance.now(),
// where first is the first delta on the page and end the first painted frame after the last one.
// Lengths are UTF-16 code units, as the text nodes count them; reading a text node's length
// costs nothing however long it grows, so watching does not slow the page down as it grows.
(() => {
  window.zuvoBenchMeasure = (config) => {
    const stream = document.querySelector(config.stream);
    if (!stream) throw new Error(`no element matches ${config.stream}`);
    const result = { begin: null, first: null, marks: {}, end: null };
    const pending = [...config.marks].sort((a, b) => a[1] - b[1]);
    let earlier = 0;  // answers already on the page at begin()
    let finish;
    const done = new Promise((resolve) => (finish = resolve));

    const answerLength = () => {
      const all = stream.querySelectorAll(config.text);
      if (all.length <= earlier) return 0;
      let length = 0;
      for (const node of all[earlier].childNodes) {
        if (node.nodeType === Node.TEXT_NODE) length += node.length;
      }
      return length;
    };

    const observer = new MutationObserver(() => {
      if (result.begin === null) return;
      const length = answerLength();
      const now = performance.now();
      if (length > 0 && result.first === null) result.first = now;
      while (pending.length > 0 && length >= pending[0][1]) {
        result.marks[pending.shift()[0]] = now;
      }
      if (length >= config.total) {
        observer.disconnect();
        requestAnimationFrame(() => requestAnimationFrame(() => {
          result.end = performance.now();
          finish(result);
        }));
      }
    });
    observer.observe(stream, { childList: true, characterData: true, subtree: true });
    const begin = () => {
      earlier = stream.querySelectorAll(config.text).length;
      result.begin = performance.now();
    };
    return { begin, done };
  };
})();
