import {
  zuvoAcknowledgeMessage, zuvoHasShell, zuvoInvokeJson, zuvoStartPi,
} from "__ZUVO_SNIPPET_MODULE__";
