// ---- system: everything this program asks of macOS. The rest is plain JavaScript, so
// that it can run against a stand-in for this section. ----
var system = (function () {
  ObjC.import('AppKit');

  function code(text) {
    return ((text.charCodeAt(0) << 24) | (text.charCodeAt(1) << 16) |
            (text.charCodeAt(2) << 8) | text.charCodeAt(3)) >>> 0;
  }
  function codeText(number) {
    return String.fromCharCode((number >>> 24) & 255, (number >>> 16) & 255,
                               (number >>> 8) & 255, number & 255);
  }
  function present(object) {
    return object !== undefined && object !== null && !object.isNil();
  }
  function bundle(app) {
    var url = app.bundleURL;
    return present(url) ? $.NSBundle.bundleWithURL(url) : null;
  }
  function descriptor(value) {
    var D = $.NSAppleEventDescriptor;
    if (value === null) return D.nullDescriptor;
    switch (value.kind) {
      case 'string': return D.descriptorWithString(value.value);
      case 'type': return D.descriptorWithTypeCode(code(value.code));
      case 'enum': return D.descriptorWithEnumCode(code(value.code));
      case 'absolute':
        // An absolute ordinal holds its code's bytes as a type code does.
        return D.descriptorWithDescriptorTypeData(code('abso'),
                                                  D.descriptorWithTypeCode(code(value.code)).data);
      case 'specifier': {
        var record = D.recordDescriptor;
        record.setDescriptorForKeyword(D.descriptorWithTypeCode(code(value.want)), code('want'));
        record.setDescriptorForKeyword(D.descriptorWithEnumCode(code(value.form)), code('form'));
        record.setDescriptorForKeyword(descriptor(value.seld), code('seld'));
        record.setDescriptorForKeyword(descriptor(value.from), code('from'));
        var specifier = record.coerceToDescriptorType(code('obj '));
        if (!present(specifier)) throw new Error('Apple event unavailable');
        return specifier;
      }
    }
    throw new Error('Apple event unavailable');
  }
  function plain(d) {
    if (!present(d)) return undefined;
    var type = codeText(d.descriptorType);
    if (type === 'list') {
      var items = [];
      for (var i = 1; i <= d.numberOfItems; i++) items.push(plain(d.descriptorAtIndex(i)));
      return items;
    }
    if (type === 'reco') {
      var fields = {};
      for (var j = 1; j <= d.numberOfItems; j++) {
        fields[codeText(d.keywordForDescriptorAtIndex(j))] = plain(d.descriptorAtIndex(j));
      }
      return fields;
    }
    if (type === 'utxt' || type === 'TEXT' || type === 'utf8') return ObjC.unwrap(d.stringValue);
    if (type === 'long' || type === 'shor') return d.int32Value;
    if (type === 'true') return true;
    if (type === 'fals') return false;
    if (type === 'bool') return d.booleanValue;
    if (type === 'obj ') return { specifier: true };
    return null;
  }

  return {
    applications: function (bundleId) {
      var list = $.NSRunningApplication.runningApplicationsWithBundleIdentifier(bundleId);
      var out = [];
      for (var i = 0; i < list.count; i++) out.push(list.objectAtIndex(i));
      return out;
    },
    terminated: function (app) { return app.terminated === true; },
    // Seconds since 1970, or null.
    launchDate: function (app) {
      var date = app.launchDate;
      return present(date) ? date.timeIntervalSince1970 : null;
    },
    pid: function (app) { return app.processIdentifier; },
    // A text value as a string, another kind of value as an object, a missing one as undefined.
    bundleValue: function (app, key) {
      var b = bundle(app);
      if (!present(b)) return undefined;
      var value = b.objectForInfoDictionaryKey(key);
      if (!present(value)) return undefined;
      return value.isKindOfClass($.NSString) ? ObjC.unwrap(value) : {};
    },
    // The bytes of a resource of at most `limit` bytes; null when it is missing or larger.
    resource: function (app, name, limit) {
      var b = bundle(app);
      if (!present(b) || !present(b.resourceURL)) return null;
      var path = b.resourceURL.URLByAppendingPathComponent(name).path;
      var attributes = $.NSFileManager.defaultManager.attributesOfItemAtPathError(path, null);
      if (!present(attributes) || attributes.fileSize > limit) return null;
      var data = $.NSData.dataWithContentsOfFile(path);
      return present(data) && data.length <= limit ? data : null;
    },
    // Never loads external entities; throws when the bytes are not a document.
    xmlDocument: function (data) {
      var loadExternalEntitiesNever = 1 << 19;
      var doc = $.NSXMLDocument.alloc.initWithDataOptionsError(data, loadExternalEntitiesNever, null);
      if (!present(doc)) throw new Error('invalid XML');
      return doc;
    },
    xpathCount: function (doc, query) {
      var nodes = doc.nodesForXPathError(query, null);
      if (!present(nodes)) throw new Error('XPath failed');
      return nodes.count;
    },
    // {ok: true, errn, direct} with the reply's error number (0 when none) and its direct
    // object as plain values; {ok: false, domain, code} when nothing came back.
    send: function (pid, event, options, timeoutSeconds) {
      var D = $.NSAppleEventDescriptor;
      var appleEvent = D.appleEventWithEventClassEventIDTargetDescriptorReturnIDTransactionID(
          code(event.eventClass), code(event.eventId), D.descriptorWithProcessIdentifier(pid), -1, 0);
      appleEvent.setParamDescriptorForKeyword(descriptor(event.direct), code('----'));
      if (event.keyword) {
        appleEvent.setParamDescriptorForKeyword(descriptor(event.target), code(event.keyword));
      }
      var error = Ref();
      var reply = appleEvent.sendEventWithOptionsTimeoutError(options, timeoutSeconds, error);
      if (!present(reply)) {
        var failure = error[0];
        return present(failure)
            ? { ok: false, domain: ObjC.unwrap(failure.domain), code: failure.code }
            : { ok: false, domain: '', code: 0 };
      }
      var errn = reply.paramDescriptorForKeyword(code('errn'));
      return {
        ok: true,
        errn: present(errn) ? errn.int32Value : 0,
        direct: plain(reply.paramDescriptorForKeyword(code('----'))),
      };
    },
    now: function () { return Date.now(); },
    pause: function (ms) { $.NSThread.sleepForTimeInterval(ms / 1000); },
  };
})();
// ---- end of system ----

var BUNDLE_ID = 'com.mitchellh.ghostty';
// Wait for reply, never interact, do not prompt for user consent.
var READ_OPTIONS = 131091;
// Wait for reply, can interact, can switch layer, do not prompt for user consent.
var FOCUS_OPTIONS = 131171;
var LEAST_EVENT_MS = 50;
var HIERARCHY_RESERVE_MS = 250;
var FOCUS_EVENT_MS = 150;
var FOCUS_PAUSE_MS = 50;
var FOCUS_LAST_TRY_MS = 100;
var DICTIONARY_LIMIT = 1048576;
var MOST_TERMINALS = 256;
var TERMINAL_ID = /^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$/;
var DICTIONARY_NAME = /^[A-Za-z0-9_.-]+\.sdef$/;
var TERMINAL_CLASS = "/dictionary/suite/class[@code='Gtrm' and @name='terminal']";
var NATIVE_API_QUERIES = [
  TERMINAL_CLASS,
  TERMINAL_CLASS + "/property[@code='ID  ' and @type='text' and @access='r']",
  TERMINAL_CLASS + "/property[@code='pnam' and @type='text' and @access='r']",
  TERMINAL_CLASS + "/property[@code='Gwdr' and @type='text' and @access='r']",
  TERMINAL_CLASS + "/property[@code='Gtty' and @type='text' and @access='r']",
  TERMINAL_CLASS + "/property[@code='Gpid' and @type='integer' and @access='r']",
  "/dictionary/suite/command[@code='GhstInTx'][direct-parameter[@type='text']][parameter[@code='GItT' and @type='terminal']]",
  "/dictionary/suite/command[@code='GhstSKey'][direct-parameter[@type='text']][parameter[@code='GKeT' and @type='terminal']]",
  "/dictionary/suite/command[@code='GhstFcus'][direct-parameter[@type='specifier']]",
];

function nativeError(message, nativeCode) {
  var error = new Error(message);
  error.nativeCode = nativeCode;
  return error;
}

function nativeDeadlineMs(operation) {
  if (operation === 'focus') return 1000;
  if (operation === 'text' || operation === 'enter') return 150;
  return 2000;
}

function characters(text) {
  return Array.from(text).length;
}

// ---- descriptors, as plain values the system section turns into Apple-event ones ----

function text(value) { return { kind: 'string', value: value }; }
function typeCode(code) { return { kind: 'type', code: code }; }
function spec(cls, form, seld, container) {
  return { kind: 'specifier', want: cls, form: form, seld: seld, from: container || null };
}
function byId(cls, id, container) { return spec(cls, 'ID  ', text(id), container); }
function allElements(cls, container) {
  return spec(cls, 'indx', { kind: 'absolute', code: 'all ' }, container);
}
function propertySpec(code, container) { return spec('prop', 'prop', typeCode(code), container); }

// ---- events ----

function event(ctx, eventClass, eventId, direct, keyword, target, ownDeadline, options) {
  var left = (ownDeadline === undefined ? ctx.deadline : ownDeadline) - system.now();
  if (!(left >= LEAST_EVENT_MS)) throw new Error('Native request deadline expired');
  var answer = system.send(ctx.pid, {
    eventClass: eventClass, eventId: eventId, direct: direct,
    keyword: keyword || null, target: target || null,
  }, options || READ_OPTIONS, left / 1000);
  if (!answer.ok) {
    throw nativeError('Apple event unavailable',
                      answer.domain === 'NSOSStatusErrorDomain' ? answer.code : 0);
  }
  if (answer.errn) throw nativeError('Apple event refused: ' + answer.errn, answer.errn);
  return answer.direct;
}

function property(ctx, code, container, ownDeadline) {
  return event(ctx, 'core', 'getd', propertySpec(code, container), null, null, ownDeadline);
}

// One read of a property of every element, bounded by the hierarchy deadline.
function list(ctx, code, elements, limit, convert) {
  var items = property(ctx, code, elements, ctx.hierarchyDeadline);
  if (!Array.isArray(items) || items.length > limit) throw new Error('Invalid hierarchy inventory');
  return items.map(convert);
}

function textList(ctx, code, elements, limit, longest, allowEmpty) {
  return list(ctx, code, elements, limit, function (value) {
    if (typeof value !== 'string' || (!allowEmpty && value === '') || characters(value) > longest) {
      throw new Error('Invalid hierarchy text');
    }
    return value;
  });
}

function numberList(ctx, code, elements, limit, largest) {
  return list(ctx, code, elements, limit, function (value) {
    if (!Number.isInteger(value) || value < 1 || value > largest) {
      throw new Error('Invalid hierarchy number');
    }
    return value;
  });
}

function sameList(a, b) {
  return a.length === b.length && a.every(function (item, i) { return item === b[i]; });
}

function processFields(ctx, terminal) {
  if (!ctx.processApi) return {};
  return { pid: property(ctx, 'Gpid', terminal), tty: property(ctx, 'Gtty', terminal) };
}

// ---- the bundle's scripting definition (files only, no Apple event) ----

function hasNativeProcessApi(app) {
  var name = system.bundleValue(app, 'OSAScriptingDefinition');
  if (name === undefined || name === null) return false;
  if (typeof name !== 'string' || !DICTIONARY_NAME.test(name)) {
    throw new Error('Ghostty dictionary identity unavailable');
  }
  var bytes = system.resource(app, name, DICTIONARY_LIMIT);
  if (bytes === null || bytes === undefined) throw new Error('Ghostty dictionary unavailable');
  var doc;
  try {
    doc = system.xmlDocument(bytes);
  } catch (e) {
    throw new Error('Ghostty dictionary invalid');
  }
  for (var i = 0; i < NATIVE_API_QUERIES.length; i++) {
    var count;
    try {
      count = system.xpathCount(doc, NATIVE_API_QUERIES[i]);
    } catch (e) {
      throw new Error('Ghostty dictionary query failed');
    }
    if (count !== 1) return false;
  }
  return true;
}

// ---- operations ----

function probe(ctx, args, inventory) {
  var prefix = 'ghostty:com.mitchellh.ghostty:' + ctx.pid + '-' + ctx.start + ':';
  var sessionId = typeof args[1] === 'string' ? args[1] : '';
  var id = sessionId.slice(prefix.length);
  if (!sessionId.startsWith(prefix) || !TERMINAL_ID.test(id)) return JSON.stringify(inventory);
  var readBack, fields = {};
  if (ctx.processApi) {
    var record = property(ctx, 'pALL', byId('Gtrm', id));
    var all = record !== null && typeof record === 'object' ? record : {};
    readBack = all['ID  '];
    fields = { pid: all['Gpid'], tty: all['Gtty'] };
  } else {
    readBack = property(ctx, 'ID  ', byId('Gtrm', id));
  }
  if (readBack !== id) throw nativeError('Target changed', -1728);
  if (system.terminated(ctx.app)) throw new Error('Ghostty exited during observation');
  var terminal = { id: id, name: '', cwd: '' };
  if (ctx.processApi) {
    terminal.pid = fields.pid;
    terminal.tty = fields.tty;
  }
  inventory.terminals.push(terminal);
  return JSON.stringify(inventory);
}

function terminalRow(ctx, item) {
  var row;
  if (ctx.processApi) {
    // Every field from the one record, so no field is joined to another terminal's id.
    var all = item !== null && typeof item === 'object' ? item : {};
    row = { id: all['ID  '], name: all['pnam'], cwd: all['Gwdr'], pid: all['Gpid'], tty: all['Gtty'] };
  } else {
    if (typeof item !== 'string') throw new Error('Invalid terminal fields');
    var terminal = byId('Gtrm', item);
    row = { id: item, name: property(ctx, 'pnam', terminal), cwd: property(ctx, 'Gwdr', terminal) };
    if (property(ctx, 'ID  ', terminal) !== item) throw new Error('Target changed during inventory');
  }
  if (typeof row.id !== 'string' || characters(row.id) > 128 ||
      typeof row.name !== 'string' || characters(row.name) > 4096 ||
      typeof row.cwd !== 'string' || characters(row.cwd) > 4096) {
    throw new Error('Invalid terminal fields');
  }
  return row;
}

// The one window and tab of each terminal id. Labels are presentation only: any failure
// gives no parents at all, never a failed scan.
function parentInventory(ctx) {
  try {
    var parents = new Map();
    var ambiguous = new Set();
    var windows = allElements('Gwnd', null);
    var windowIds = textList(ctx, 'ID  ', windows, 64, 128, false);
    var windowNames = textList(ctx, 'pnam', windows, 64, 4096, true);
    if (windowNames.length !== windowIds.length ||
        !sameList(windowIds, textList(ctx, 'ID  ', windows, 64, 128, false))) {
      throw new Error('Changed window inventory');
    }
    windowIds.forEach(function (windowId, w) {
      var window = byId('Gwnd', windowId);
      var tabs = allElements('Gtab', window);
      var tabIds = textList(ctx, 'ID  ', tabs, 256, 128, false);
      var tabNames = textList(ctx, 'pnam', tabs, 256, 4096, true);
      var tabIndexes = numberList(ctx, 'pidx', tabs, 256, 256);
      if (tabNames.length !== tabIds.length || tabIndexes.length !== tabIds.length ||
          !sameList(tabIds, textList(ctx, 'ID  ', tabs, 256, 128, false))) {
        throw new Error('Changed tab inventory');
      }
      var terminalsOf = function (tabId) {
        return allElements('Gtrm', byId('Gtab', tabId, window));
      };
      var members = tabIds.map(function (tabId) {
        var first = textList(ctx, 'ID  ', terminalsOf(tabId), 256, 128, false);
        if (!sameList(first, textList(ctx, 'ID  ', terminalsOf(tabId), 256, 128, false))) {
          throw new Error('Changed terminal parent inventory');
        }
        return first;
      });
      members.forEach(function (terminalIds, t) {
        terminalIds.forEach(function (id) {
          if (ambiguous.has(id)) return;
          if (parents.has(id)) {
            parents.delete(id);
            ambiguous.add(id);
            return;
          }
          parents.set(id, {
            windowId: windowId, windowName: windowNames[w], windowIndex: w + 1,
            tabId: tabIds[t], tabName: tabNames[t], tabIndex: tabIndexes[t],
          });
        });
      });
      if (!sameList(tabIds, textList(ctx, 'ID  ', tabs, 256, 128, false))) {
        throw new Error('Changed tab inventory');
      }
      tabIds.forEach(function (tabId, t) {
        if (!sameList(members[t], textList(ctx, 'ID  ', terminalsOf(tabId), 256, 128, false))) {
          throw new Error('Changed terminal parent inventory');
        }
      });
    });
    if (!sameList(windowIds, textList(ctx, 'ID  ', windows, 64, 128, false))) {
      throw new Error('Changed window inventory');
    }
    return parents;
  } catch (e) {
    return new Map();
  }
}

function scan(ctx, inventory) {
  var items = property(ctx, ctx.processApi ? 'pALL' : 'ID  ', allElements('Gtrm', null));
  if (!Array.isArray(items) || items.length > MOST_TERMINALS) {
    throw new Error('Invalid terminal inventory');
  }
  var rows = items.map(function (item) { return terminalRow(ctx, item); });
  var parents = parentInventory(ctx);
  rows.forEach(function (row) {
    var terminal = { id: row.id, name: row.name, cwd: row.cwd };
    if (ctx.processApi) {
      terminal.pid = row.pid;
      terminal.tty = row.tty;
    }
    if (parents.has(row.id)) terminal.parent = parents.get(row.id);
    inventory.terminals.push(terminal);
  });
  if (system.terminated(ctx.app)) throw new Error('Ghostty exited during observation');
  return JSON.stringify(inventory);
}

function checkLifetime(ctx, args) {
  if (args[1] !== String(ctx.pid) || args[2] !== String(ctx.start)) {
    throw new Error('Ghostty lifetime changed');
  }
}

function checkTarget(ctx, id, terminal) {
  if (property(ctx, 'ID  ', terminal) !== id) throw new Error('Target changed');
}

function input(ctx, operation, args) {
  checkLifetime(ctx, args);
  var id = String(args[3]);
  var terminal = byId('Gtrm', id);
  if (operation === 'text' && ctx.processApi) {
    var fields = processFields(ctx, terminal);
    if (String(fields.pid) !== args[5] || fields.tty !== args[6]) {
      throw new Error('Foreground process changed before input');
    }
  }
  checkTarget(ctx, id, terminal);
  if (operation === 'text') {
    event(ctx, 'Ghst', 'InTx', text(String(args[4])), 'GItT', terminal);
  } else {
    event(ctx, 'Ghst', 'SKey', text('enter'), 'GKeT', terminal);
  }
  return 'ok';
}

// The one (window, tab) holding the terminal; null when there is none, several, or any
// read fails.
function targetPlace(ctx, id) {
  try {
    var places = [];
    var idsOf = function (elements) {
      var ids = property(ctx, 'ID  ', elements);
      if (!Array.isArray(ids)) throw new Error('Invalid hierarchy inventory');
      return ids;
    };
    idsOf(allElements('Gwnd', null)).forEach(function (windowId) {
      var window = byId('Gwnd', windowId);
      if (idsOf(allElements('Gtrm', window)).indexOf(id) < 0) return;
      idsOf(allElements('Gtab', window)).forEach(function (tabId) {
        var tab = byId('Gtab', tabId, window);
        if (idsOf(allElements('Gtrm', tab)).indexOf(id) >= 0) {
          places.push({ window: window, tab: tab, windowId: windowId });
        }
      });
    });
    return places.length === 1 ? places[0] : null;
  } catch (e) {
    return null;
  }
}

function focusAct(ctx, verb, target, optional) {
  try {
    event(ctx, 'Ghst', verb, target, null, null,
          Math.min(system.now() + FOCUS_EVENT_MS, ctx.deadline), FOCUS_OPTIONS);
  } catch (e) {
    if (!(optional && e.nativeCode === -1708)) throw e;
  }
}

function focusedInFront(ctx, place, id) {
  try {
    var frontWindow = propertySpec('GFWn', null);
    return property(ctx, 'pisf', null) === true &&
           property(ctx, 'ID  ', frontWindow) === place.windowId &&
           property(ctx, 'ID  ', propertySpec('GTfT', propertySpec('GWsT', frontWindow))) === id;
  } catch (e) {
    return false;
  }
}

function focus(ctx, args) {
  checkLifetime(ctx, args);
  var id = String(args[3]);
  var terminal = byId('Gtrm', id);
  checkTarget(ctx, id, terminal);
  var place = targetPlace(ctx, id);
  if (place === null) return 'unconfirmed';
  focusAct(ctx, 'SlTb', place.tab, true);
  focusAct(ctx, 'AcWn', place.window, true);
  focusAct(ctx, 'Fcus', terminal, false);
  // Ghostty answers before the focus takes effect: only the read-back tells.
  for (;;) {
    if (focusedInFront(ctx, place, id)) return 'ok';
    if (system.now() + FOCUS_LAST_TRY_MS > ctx.deadline) return 'unconfirmed';
    system.pause(FOCUS_PAUSE_MS);
  }
}

function observeOrAct(args, expiry) {
  var operation = args[0];
  if (!Number.isSafeInteger(expiry)) throw new Error('Native deadline unavailable');
  var deadline = Math.min(system.now() + nativeDeadlineMs(operation), expiry);
  var apps = system.applications(BUNDLE_ID);
  if (apps.length !== 1) {
    throw nativeError('Ghostty app identity unavailable', apps.length === 0 ? -600 : 0);
  }
  var app = apps[0];
  var launch = system.launchDate(app);
  if (system.terminated(app) || launch === null || launch === undefined) {
    throw new Error('Ghostty lifetime unavailable');
  }
  var pid = system.pid(app);
  var start = Math.floor(launch);
  var version = system.bundleValue(app, 'CFBundleShortVersionString');
  var build = system.bundleValue(app, 'CFBundleVersion');
  var processApi = hasNativeProcessApi(app);
  var supported = (version === '1.3.1' && build === '15212') || processApi;
  var inventory = { pid: pid, start: start };
  if (typeof version === 'string') inventory.version = version;
  if (typeof build === 'string') inventory.build = build;
  inventory.native_api = processApi;
  inventory.terminals = [];
  if (operation === 'identity' || (operation === 'probe' && !supported)) {
    return JSON.stringify(inventory);
  }
  if (!supported) throw new Error('Required Ghostty native API unavailable');
  var ctx = {
    app: app, pid: pid, start: start, processApi: processApi,
    deadline: deadline, hierarchyDeadline: deadline - HIERARCHY_RESERVE_MS,
  };
  switch (operation) {
    case 'probe': return probe(ctx, args, inventory);
    case 'scan': return scan(ctx, inventory);
    case 'text':
    case 'enter': return input(ctx, operation, args);
    case 'focus': return focus(ctx, args);
  }
  throw new Error('Unsupported native act');
}

// osascript's entry: the last argument is the expiry (ms since 1970), the rest the
// operation and its arguments.
function run(argv) {
  var args = argv.slice(0, argv.length - 1);
  var last = argv.length > 0 ? String(argv[argv.length - 1]) : '';
  var expiry = /^-?[0-9]+$/.test(last) ? Number(last) : NaN;
  try {
    return observeOrAct(args, expiry);
  } catch (e) {
    // A probe always answers; no other operation makes up an acknowledgement.
    if (args[0] !== 'probe') throw e;
    var code = e !== null && typeof e === 'object' && Number.isInteger(e.nativeCode) ? e.nativeCode : 0;
    return JSON.stringify({ error: code });
  }
}
