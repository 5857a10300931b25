/* KXAjax.js: asynchronous callbacks. A control's browser event becomes a request to the session's
   callback address; the XML answer updates controls in place and carries scripts to run. One
   callback is in flight at a time; the rest wait in a queue. */

window.eventQueue = [];
window.lastEvent = null;
window.ChangedControls = "";   // comma-terminated names of controls the user changed
window.serverProblem = false;  // an empty failure answer: the page stops calling back
var GAjaxRequestCounter = 0;
var GKXTimers = {};

// Fields of the submit form that every callback post carries.
var KXCallbackFields = ["KX_Action", "KX_ActionParam", "KX_FormName", "KX_FormClass", "KX_width", "KX_height",
    "KX_TrackID_", "KX_SessionID_"];

function AjaxRequest(AMethod, AURL, ABody, AOnDone) {
  var xRequest = window.XMLHttpRequest ? new XMLHttpRequest() : new ActiveXObject("Microsoft.XMLHTTP");
  xRequest.open(AMethod, AURL, true);
  if (AMethod == "POST") {
    xRequest.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  }
  xRequest.onreadystatechange = function () {
    if (xRequest.readyState == 4) {
      xRequest.onreadystatechange = function () {};
      AOnDone(xRequest);
    }
  };
  xRequest.send(ABody);
  return xRequest;
}

function KXEventModifiers(AEvent) {
  return (AEvent.altKey ? "ALT_MASK," : "") + (AEvent.ctrlKey ? "CTRL_MASK," : "") +
      (AEvent.metaKey ? "META_MASK," : "") + (AEvent.shiftKey ? "SHIFT_MASK" : "");
}

function KXEventParams(AEvent) {
  if (!AEvent) {
    return "";
  }
  var xExplorer = typeof GBrowserFamily != "undefined" && GBrowserFamily == "explorer";
  var x = xExplorer ? AEvent.offsetX : AEvent.layerX;
  var y = xExplorer ? AEvent.offsetY : AEvent.layerY;
  switch (AEvent.type) {
    case "click":
    case "dblclick":
    case "mousedown":
    case "mouseup":
      return "&x=" + x + "&y=" + y + "&which=" + (AEvent.which !== undefined ? AEvent.which : AEvent.button) +
          "&modifiers=" + KXEventModifiers(AEvent);
    case "keydown":
    case "keypress":
    case "keyup":
      return "&x=" + x + "&y=" + y + "&which=" + (AEvent.keyCode || AEvent.which || 0) +
          "&modifiers=" + KXEventModifiers(AEvent);
    case "mousemove":
    case "mouseout":
    case "mouseover":
      return "&x=" + x + "&y=" + y;
    default:
      return "";
  }
}

function processAjaxEvent(AEvent, ASender, ACallback, ADirectSend, ASendControl, AAppend) {
  executeAjaxEvent(KXEventParams(AEvent || window.event), ASender, ACallback, ADirectSend, ASendControl, AAppend);
  return true;
}

function executeAjaxEvent(AParams, ASender, ACallback, ADirectSend, ASendControl, AAppend) {
  if (window.serverProblem) {
    return;
  }
  var xCall = { Params: AParams || "", Sender: ASender || null, Callback: ACallback, SendControl: ASendControl,
      Append: AAppend };
  if (window.eventProcessing) {
    window.eventQueue.push(xCall);
    return;
  }
  window.eventProcessing = true;
  if (ADirectSend) {
    SendRequest(xCall);
  } else {
    setTimeout(function () {
      SendRequest(xCall);
    }, 10);
  }
}

function KXCallbackURL(ACallback, AParams) {
  return GURLBase + "/callback" + "/" + GTrackID + "/" + GAppID + "?callback=" + encodeURIComponent(ACallback) +
      AParams;
}

function KXSenderName(ASender) {
  return ASender ? (ASender.name || ASender.id || "") : "";
}

function SendRequest(ACall) {
  // Repeats of one callback (mouse moves) that piled up while it was in flight: only the latest counts.
  while (!ACall.Append && window.eventQueue.length > 0 && window.lastEvent &&
         window.lastEvent.Callback == ACall.Callback) {
    ACall = window.eventQueue.shift();
  }
  window.lastEvent = ACall;
  window.KXWaitingForAnswer = true;
  KXMarkBusy();
  if (ACall.Sender && ACall.Sender.id) {
    AddChangedControl(ACall.Sender.id);
  }
  if (window.ChangedControls) {
    SendPostRequest(ACall);
    return;
  }
  var xURL = KXCallbackURL(ACall.Callback, ACall.Params);
  if (ACall.SendControl && ACall.Sender) {
    xURL += "&" + encodeURIComponent(KXSenderName(ACall.Sender)) + "=" + encodeURIComponent(ACall.Sender.value);
  }
  GAjaxRequestCounter++;
  xURL += "&AjaxRequestUniqueId=" + new Date().getTime() + GAjaxRequestCounter;
  AjaxRequest("GET", xURL, null, KXCallbackDone);
}

function KXIsChanged(AName) {
  return ("," + window.ChangedControls).indexOf("," + AName + ",") >= 0;
}

function KXIsCallbackField(AName) {
  for (var i = 0; i < KXCallbackFields.length; i++) {
    if (KXCallbackFields[i] == AName) {
      return true;
    }
  }
  return false;
}

// A copy of the submit form holding the protocol fields and the changed controls' fields, filled
// with the current values as a submit would fill them.
function PrepareSubmitter(ASenderName) {
  var xClone = getSubmitForm().cloneNode(true);
  var i;
  for (i = xClone.childNodes.length - 1; i >= 0; i--) {
    var xChild = xClone.childNodes[i];
    if (xChild.nodeType == 1 && xChild.tagName.toLowerCase() != "input") {
      xClone.removeChild(xChild);
    }
  }
  var xInputs = xClone.getElementsByTagName("input");
  for (i = xInputs.length - 1; i >= 0; i--) {
    var xInput = xInputs[i];
    if (!KXIsCallbackField(xInput.name) && !KXIsChanged(xInput.name)) {
      xInput.parentNode.removeChild(xInput);
    } else if (!KXIsProtocolField(xInput.name)) {
      var xValue = KXInputValue(xInput.name);
      if (xValue !== null) {
        xInput.value = xValue;
      }
    }
  }
  for (i = 0; i < xInputs.length; i++) {
    if (xInputs[i].name == "KX_Action") {
      xInputs[i].value = ASenderName;
    }
  }
  return xClone;
}

function KXEncodeForm(AForm) {
  var xPairs = [];
  var xInputs = AForm.getElementsByTagName("input");
  for (var i = 0; i < xInputs.length; i++) {
    var xInput = xInputs[i];
    var xType = (xInput.type || "").toLowerCase();
    if (!xInput.name || xInput.disabled || ((xType == "checkbox" || xType == "radio") && !xInput.checked)) {
      continue;
    }
    xPairs.push(encodeURIComponent(xInput.name) + "=" + encodeURIComponent(xInput.value));
  }
  return xPairs.join("&");
}

function SendPostRequest(ACall) {
  var xSubmitter = PrepareSubmitter(KXSenderName(ACall.Sender));
  window.ChangedControls = "";
  if (typeof PreAsyncScript != "undefined" && PreAsyncScript) {
    PreAsyncProgressScript();
  }
  AjaxRequest("POST", KXCallbackURL(ACall.Callback, ACall.Params), KXEncodeForm(xSubmitter), KXCallbackDone);
}

function KXCallbackDone(ARequest) {
  if (ARequest.status == 200) {
    var xFocused = document.activeElement ? document.activeElement.id : "";
    try {
      var xDocument = KXResponseDocument(ARequest);
      KXLiveApplyHeld(KXLiveSeqOf(xDocument));
      processAjaxResponse(xDocument);
      KXKeepFocus(xFocused);
    } finally {
      if (typeof PostAsyncScript != "undefined" && PostAsyncScript) {
        PostAsyncProgressScript();
      }
      KXNextCallback();
    }
    return;
  }
  logMessage("callback failed with status " + ARequest.status);
  if (!ARequest.responseText) {
    window.serverProblem = true;
    window.eventQueue = [];
  }
  KXNextCallback();
}

// The next queued callback keeps the page busy: clearing the flag first would let a new event
// overtake the queue.
function KXNextCallback() {
  if (window.eventQueue.length > 0 && !window.serverProblem) {
    SendRequest(window.eventQueue.shift());
  } else {
    window.eventProcessing = false;
    window.KXWaitingForAnswer = false;
    KXMarkBusy();
    KXLiveApplyHeld(Infinity);
  }
}

function KXResponseDocument(ARequest) {
  if (ARequest.responseXML && ARequest.responseXML.documentElement) {
    return ARequest.responseXML;
  }
  if (window.DOMParser) {
    return new DOMParser().parseFromString(ARequest.responseText, "text/xml");
  }
  var xDocument = new ActiveXObject("Microsoft.XMLDOM");
  xDocument.async = false;
  xDocument.loadXML(ARequest.responseText);
  return xDocument;
}

function OnControlContentChange(AEvent) {
  var xEvent = AEvent || window.event;
  var xTarget = xEvent.target || xEvent.srcElement;
  var xElement = xTarget;
  while (xElement && !xElement.id) {
    xElement = xElement.parentNode;
  }
  if (!xElement) {
    return true;
  }
  var xName = xElement.name || xElement.id;
  AddChangedControl(xName);
  if (xTarget.type == "radio") {
    AddChangedControl(xName + "_INPUT");
  }
  return true;
}

function AddChangedControl(AName) {
  if (AName && !KXIsChanged(AName)) {
    window.ChangedControls += AName + ",";
  }
}

function KXNodeText(ANode) {
  var xText = "";
  for (var i = 0; i < ANode.childNodes.length; i++) {
    var xChild = ANode.childNodes[i];
    if (xChild.nodeType == 3 || xChild.nodeType == 4) {
      xText += xChild.nodeValue;
    }
  }
  return xText;
}

function KXElementChildren(ANode) {
  var xResult = [];
  if (ANode) {
    for (var i = 0; i < ANode.childNodes.length; i++) {
      if (ANode.childNodes[i].nodeType == 1) {
        xResult.push(ANode.childNodes[i]);
      }
    }
  }
  return xResult;
}

function KXFirstChildNamed(ANode, AName) {
  var xChildren = KXElementChildren(ANode);
  for (var i = 0; i < xChildren.length; i++) {
    if (xChildren[i].nodeName.toLowerCase() == AName) {
      return xChildren[i];
    }
  }
  return null;
}

// Indirect eval runs the answer's scripts in the page's global scope, as a script tag would.
var KXGlobalEval = eval;

function processAjaxResponse(ADocument) {
  if (!ADocument) {
    return;
  }
  var xResponses = ADocument.getElementsByTagName("response");
  if (xResponses.length != 1) {
    return;
  }
  var xResponse = xResponses[0];
  var xSubmit = KXFirstChildNamed(xResponse, "submit");
  if (xSubmit) {
    var xForm = getSubmitForm();
    if (xForm) {
      xForm.action = KXNodeText(xSubmit);
    }
  }
  var xTrack = KXFirstChildNamed(xResponse, "trackid");
  if (xTrack) {
    KXTakeTrackID(KXNodeText(xTrack));
  }
  var xUpdates = KXElementChildren(KXFirstChildNamed(xResponse, "update"));
  var i;
  for (i = 0; i < xUpdates.length; i++) {
    if (xUpdates[i].nodeName.toLowerCase() == "insert") {
      KXInsertControls(xUpdates[i]);
    } else {
      processNodeElement(xUpdates[i]);
    }
  }
  var xScripts = KXElementChildren(KXFirstChildNamed(xResponse, "execute"));
  for (i = 0; i < xScripts.length; i++) {
    KXGlobalEval(KXNodeText(xScripts[i]));
  }
  // A callback's answer of a session that has just begun live updates starts the page's wait.
  var xLive = KXFirstChildNamed(xResponse, "live");
  if (xLive && xLive.getAttribute("seq") !== null) {
    KXLiveStart(parseInt(xLive.getAttribute("seq"), 10));
  }
}

// Controls the page did not have yet (hidden when it was rendered): their style rules and markup go
// into their container's element (the body for the form's own, before the submit form), the fields
// they post into the submit form. The answer's scripts then make their client objects.
function KXInsertControls(ANode) {
  var xParentId = ANode.getAttribute("parent");
  var xForm = getSubmitForm();
  var xParent = xParentId ? LocateElementById(xParentId.toUpperCase()) : null;
  var xBefore = null;
  if (!xParent) {
    xParent = document.body;
    xBefore = xForm && xForm.parentNode == document.body ? xForm : null;
  }
  var xHolder = document.createElement("div");
  var xMarkup = KXFirstChildNamed(ANode, "innerhtml");
  xHolder.innerHTML = xMarkup ? KXNodeText(xMarkup) : "";
  while (xHolder.firstChild) {
    xParent.insertBefore(xHolder.firstChild, xBefore);
  }
  var xFields = KXFirstChildNamed(ANode, "fields");
  if (!xFields || !xForm) {
    return;
  }
  xHolder.innerHTML = KXNodeText(xFields);
  var xInputs = xHolder.getElementsByTagName("input");
  for (var i = xInputs.length - 1; i >= 0; i--) {
    if (!xForm.elements[xInputs[i].name]) {
      xForm.appendChild(xInputs[i]);
    }
  }
}

// Updates may replace the element the user was on (a rebuilt list): its successor of the same id
// takes the focus back, unless a script of the answer moved it on purpose.
function KXKeepFocus(AId) {
  var xActive = document.activeElement;
  if (!AId || (xActive && xActive != document.body)) {
    return;
  }
  var xElement = LocateElementById(AId);
  if (xElement && xElement.focus) {
    try {
      xElement.focus();
    } catch (e) {
      // an element that cannot take the focus (hidden): the page keeps it where it is
    }
  }
}

// The focus a handler asked for (SetFocus): the control's element, or the first field inside a
// control made of several.
function KXFocusControl(AName) {
  var xElement = FindFocus(AName);
  if (xElement && xElement.querySelector && !/^(INPUT|SELECT|TEXTAREA|BUTTON|A|IFRAME)$/.test(xElement.tagName)) {
    xElement = xElement.querySelector("input:not([type=hidden]),select,textarea,button,a[href]") || xElement;
  }
  if (xElement && xElement.focus) {
    try {
      xElement.focus();
    } catch (e) {
      // hidden or disabled: nothing to focus
    }
  }
}

// A callback moves the session's page number on: the next callback, upload and submit must carry
// the new one, in the address and in the forms' track fields alike.
function KXTakeTrackID(AText) {
  var xTrack = parseInt(AText, 10);
  if (isNaN(xTrack)) {
    return;
  }
  GTrackID = xTrack;
  var xForms = [document.SubmitForm, document.HiddenSubmitForm];
  for (var i = 0; i < xForms.length; i++) {
    if (xForms[i] && xForms[i].KX_TrackID_) {
      xForms[i].KX_TrackID_.value = xTrack;
    }
  }
}

// The form's element carries its hidden fields: the next post must send the values the handler set.
function KXApplyHiddenFields(ANode) {
  var xForm = getSubmitForm();
  var xFields = KXElementChildren(ANode);
  for (var i = 0; i < xFields.length; i++) {
    if (xFields[i].nodeName.toLowerCase() == "hiddenfield" && xForm) {
      KXSetField(xForm, xFields[i].getAttribute("id"), KXNodeText(xFields[i]));
    }
  }
}

// The radio buttons of a group go into its items element (the caption stays), as the page writes
// them: each in its label, named "<id>_INPUT", with the group's tab stop.
function KXRebuildItems(AElement, AType, AItems) {
  var i;
  if (AType == "KXRADIOGROUP") {
    var xBox = LocateElementById(AElement.id + "_ITEMS") || AElement;
    var xOld = xBox.getElementsByTagName("input");
    var xTabIndex = xOld.length > 0 ? xOld[0].getAttribute("tabindex") : null;
    xBox.innerHTML = "";
    for (i = 0; i < AItems.length; i++) {
      var xRadio = document.createElement("input");
      xRadio.type = "radio";
      xRadio.name = AElement.id + "_INPUT";
      xRadio.id = AElement.id + "_INPUT_" + i;
      xRadio.value = AItems[i].getAttribute("value") || "";
      xRadio.checked = AItems[i].getAttribute("selected") == "true";
      if (xTabIndex !== null) {
        xRadio.setAttribute("tabindex", xTabIndex);
      }
      var xLabel = document.createElement("label");
      xLabel.appendChild(xRadio);
      xLabel.appendChild(document.createTextNode(KXNodeText(AItems[i])));
      xBox.appendChild(xLabel);
    }
    return;
  }
  AElement.options.length = 0;
  for (i = 0; i < AItems.length; i++) {
    var xOption = new Option(KXNodeText(AItems[i]), AItems[i].getAttribute("value") || "");
    xOption.selected = AItems[i].getAttribute("selected") == "true";
    AElement.options[AElement.options.length] = xOption;
  }
}

// The element of a control's caption, for the kinds that draw it apart from their field.
var KXCaptionSuffixes = { KXCHECKBOX: "_CHKBCAPTION", KXRADIOBUTTON: "_CAPTRADIOBUTTON", KXRADIOGROUP: "_CAPTION" };

function processNodeElement(ANode) {
  var xId = (ANode.getAttribute("id") || "").toUpperCase();
  var xType = (ANode.getAttribute("type") || "").toUpperCase();
  if (xType == "KXFORM") {
    KXApplyHiddenFields(ANode);
    return;
  }
  var xElement = FindElem(xId);
  if (!xElement) {
    return;
  }
  var xProperties = KXElementChildren(ANode);
  for (var i = 0; i < xProperties.length; i++) {
    var xProperty = xProperties[i];
    var xValue = KXNodeText(xProperty);
    var xTarget;
    switch (xProperty.nodeName.toLowerCase()) {
      case "text":
      case "caption":
        if (KXCaptionSuffixes[xType]) {
          xTarget = LocateElementById(xId + KXCaptionSuffixes[xType]);
          if (xTarget) {
            xTarget.innerHTML = xValue;
          }
        } else {
          xElement.value = xValue;
        }
        break;
      case "value":
        // a field's text with its line ends as they are (a memo's)
        xElement.value = xValue;
        break;
      case "alt":
        xElement.setAttribute("alt", xValue);
        break;
      case "href":
        if (xValue) {
          xElement.setAttribute("href", xValue);
        } else {
          xElement.removeAttribute("href");
        }
        break;
      case "innerhtml":
        if (!KXIsChanged(xId) && xElement.innerHTML != xValue) {
          xElement.innerHTML = xValue;
        }
        break;
      case "outerhtml":
        // The element is replaced whole (a row of a table): its other properties have no target.
        if (xElement.outerHTML != xValue) {
          xElement.outerHTML = xValue;
        }
        return;
      case "textcontent":
        if (!KXIsChanged(xId)) {
          if (xElement.textContent !== undefined) {
            xElement.textContent = xValue;
          } else {
            xElement.innerText = xValue;
          }
        }
        break;
      case "css":
        xElement.className = xValue;
        break;
      case "style":
        var xAttributes = KXElementChildren(xProperty);
        for (var k = 0; k < xAttributes.length; k++) {
          try {
            xElement.style[xAttributes[k].getAttribute("name")] = KXNodeText(xAttributes[k]);
          } catch (e) {
            // old browsers throw on values they do not know; the rest still applies
          }
        }
        break;
      case "enabled":
        xTarget = xType == "KXCHECKBOX" ? LocateElementById(xId + "_CHECKBOX") : xElement;
        if (xTarget) {
          xTarget.disabled = xValue.toLowerCase() != "true";
        }
        break;
      case "readonly":
        xElement.readOnly = xValue.toLowerCase() == "true";
        break;
      case "min":
      case "max":
        // a date or time field's bounds; empty: none
        if (xValue) {
          xElement.setAttribute(xProperty.nodeName.toLowerCase(), xValue);
        } else {
          xElement.removeAttribute(xProperty.nodeName.toLowerCase());
        }
        break;
      case "invalid":
        // the server refused the field's value: assistive technology says so
        if (xValue.toLowerCase() == "true") {
          xElement.setAttribute("aria-invalid", "true");
        } else {
          xElement.removeAttribute("aria-invalid");
        }
        break;
      case "maxlength":
        var xLength = parseInt(xValue, 10);
        xElement.maxLength = xLength == 0 ? 2147483647 : (xLength == -1 ? 0 : xLength);
        break;
      case "src":
        xElement.src = xValue;
        break;
      case "checked":
        xTarget = LocateElementById(xId + (xType == "KXCHECKBOX" ? "_CHECKBOX" : "_INPUT"));
        if (xTarget && (xType == "KXCHECKBOX" || xType == "KXRADIOBUTTON")) {
          xTarget.checked = xValue.toLowerCase() == "true";
        }
        break;
      case "select_type":
        if (xType == "KXLISTBOX") {
          xElement.multiple = xValue != "select-one";
        }
        break;
      case "items":
        if (xType == "KXLISTBOX" || xType == "KXCOMBOBOX" || xType == "KXRADIOGROUP") {
          KXRebuildItems(xElement, xType, KXElementChildren(xProperty));
        }
        break;
      default:
        // hint and properties this page has no use for (colour, ...) are not applied
        break;
    }
  }
}

function KXTimer(AEnabled, AInterval, ACallback) {
  if (GKXTimers[ACallback]) {
    clearInterval(GKXTimers[ACallback]);
    delete GKXTimers[ACallback];
  }
  if (AEnabled) {
    GKXTimers[ACallback] = setInterval(function () {
      executeAjaxEvent("", null, ACallback, true);
    }, AInterval);
  }
}

function setObjectDisabled(AId, ADisabled) {
  var xElement = FindElem(AId);
  if (xElement) {
    xElement.disabled = ADisabled;
  }
}

function setObjectReadOnly(AId, AReadOnly) {
  var xElement = FindElem(AId);
  if (xElement) {
    xElement.readOnly = AReadOnly;
  }
}

function setObjectVisibility(AId, AVisible) {
  SetVisibility(AId, AVisible);
}

function moveObjectTo(AId, ALeft, ATop) {
  var xElement = LocateElementById(AId);
  if (xElement) {
    xElement.style.left = ALeft + "px";
    xElement.style.top = ATop + "px";
  }
}

function addItemListBox(AId, AText, AValue) {
  var xList = FindElem(AId);
  if (xList && xList.options) {
    xList.options[xList.options.length] = new Option(AText, AValue);
  }
}

function checkBoxClick(AId) {
  var xBox = LocateElementById(AId + "_CHECKBOX");
  if (xBox) {
    xBox.checked = !xBox.checked;
  }
  OnControlContentChange({ target: xBox || LocateElementById(AId) });
}

/* Live updates: the page keeps one request waiting at the session's push address. Its answer is a
   callback answer numbered by <live seq="N"/>; the next request names the last number received,
   so an answer lost on the way comes again and none is applied twice. An answer that arrives
   while a callback is under way waits for it, unless the server made it before that callback's
   answer (whose number says so): answers are applied in the order they were made. */
var GKXLiveState = null;

function KXLiveSeqOf(ADocument) {
  var xResponses = ADocument ? ADocument.getElementsByTagName("response") : [];
  var xLive = xResponses.length == 1 ? KXFirstChildNamed(xResponses[0], "live") : null;
  var xSeq = xLive ? parseInt(xLive.getAttribute("seq"), 10) : NaN;
  return isNaN(xSeq) ? -1 : xSeq;
}

function KXLiveStart(ASeq) {
  if (GKXLiveState || !window.XMLHttpRequest || isNaN(ASeq)) {
    return;
  }
  GKXLiveState = { Last: ASeq, Failures: 0, Request: null, Timer: null, Held: [], Stopped: false };
  KXLiveWait();
}

function KXLiveStop() {
  var xState = GKXLiveState;
  if (!xState || xState.Stopped) {
    return;
  }
  xState.Stopped = true;
  if (xState.Timer) {
    clearTimeout(xState.Timer);
  }
  if (xState.Request) {
    xState.Request.abort();
  }
}

function KXLiveURL() {
  GAjaxRequestCounter++;
  return GURLBase + "/push/" + GTrackID + "/" + GAppID + "?seq=" + GKXLiveState.Last + "&AjaxRequestUniqueId=" +
      new Date().getTime() + GAjaxRequestCounter;
}

function KXLiveWait() {
  var xState = GKXLiveState;
  xState.Timer = null;
  if (xState.Stopped) {
    return;
  }
  var xRequest = new XMLHttpRequest();
  xRequest.open("GET", KXLiveURL(), true);
  // The server answers within its wait; a connection silently dropped on the way is given up.
  xRequest.timeout = 60000;
  xRequest.onreadystatechange = function () {
    if (xRequest.readyState == 4) {
      xRequest.onreadystatechange = function () {};
      KXLiveDone(xRequest);
    }
  };
  xState.Request = xRequest;
  xRequest.send(null);
}

function KXLiveDone(ARequest) {
  var xState = GKXLiveState;
  xState.Request = null;
  if (xState.Stopped) {
    return;
  }
  if (ARequest.status != 200 || !ARequest.responseText) {
    KXLiveRetry();
    return;
  }
  xState.Failures = 0;
  var xDocument = KXResponseDocument(ARequest);
  var xResponses = xDocument ? xDocument.getElementsByTagName("response") : [];
  var xLive = xResponses.length == 1 ? KXFirstChildNamed(xResponses[0], "live") : null;
  if (!xLive) {
    // Not a live answer: the session is gone and the answer's script says where to go.
    xState.Stopped = true;
    processAjaxResponse(xDocument);
    return;
  }
  if (xLive.getAttribute("replaced")) {
    xState.Stopped = true;   // another page of this session waits now
    return;
  }
  var xSeq = KXLiveSeqOf(xDocument);
  if (xSeq > xState.Last) {
    xState.Last = xSeq;
    if (window.eventProcessing) {
      xState.Held.push({ Seq: xSeq, Document: xDocument });
    } else {
      KXLiveApply(xDocument);
    }
  }
  KXLiveWait();
}

function KXLiveApply(ADocument) {
  var xFocused = document.activeElement ? document.activeElement.id : "";
  try {
    processAjaxResponse(ADocument);
    KXKeepFocus(xFocused);
  } catch (e) {
    logMessage("live update failed: " + e);
  }
}

// Applies the held answers made before AUpTo (Infinity: all of them), oldest first.
function KXLiveApplyHeld(AUpTo) {
  var xState = GKXLiveState;
  if (!xState) {
    return;
  }
  while (xState.Held.length > 0 && xState.Held[0].Seq <= AUpTo) {
    KXLiveApply(xState.Held.shift().Document);
  }
}

// Quietly, with growing pauses and some randomness so that pages cut off together do not all come
// back together; after five failures at most one attempt every 30 seconds.
function KXLiveRetry() {
  var xState = GKXLiveState;
  xState.Failures++;
  var xPause = xState.Failures > 5 ? 30000 : Math.min(30000, 500 * Math.pow(2, xState.Failures - 1));
  xState.Timer = setTimeout(KXLiveWait, xPause + Math.random() * Math.min(xPause, 5000));
}

if (window.addEventListener) {
  window.addEventListener("load", function () {
    if (typeof GKXLive != "undefined") {
      KXLiveStart(GKXLive);
    }
  });
  window.addEventListener("pagehide", KXLiveStop);
}
