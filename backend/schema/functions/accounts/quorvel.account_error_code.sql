-- Every refusal of the account functions carries a stable "code" beside its "error" text, so the
-- application maps refusals by code and never shows (or parses) the server's own words, which
-- are partly German. The texts stay for logs. Codes already used as texts (the contact change's
-- RATE_LIMITED, INVALID_CODE, ...) are their own code.
CREATE OR REPLACE FUNCTION quorvel.account_error_code(p_error text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE p_error
    WHEN 'Invalid email address' THEN 'INVALID_EMAIL'
    WHEN 'Password must be at least 8 characters' THEN 'PASSWORD_TOO_SHORT'
    WHEN 'Passwort muss mindestens 8 Zeichen lang sein' THEN 'PASSWORD_TOO_SHORT'
    WHEN 'Invalid verification channel' THEN 'INVALID_CHANNEL'
    WHEN 'A user with this email address has already been registered' THEN 'EMAIL_EXISTS'
    WHEN 'Phone number already registered by another user' THEN 'PHONE_EXISTS'
    WHEN 'Too many requests, please wait before requesting a new code' THEN 'RATE_LIMITED'
    WHEN 'Too many requests, please try again later' THEN 'RATE_LIMITED'
    WHEN 'Zu viele Anfragen. Bitte später erneut versuchen.' THEN 'RATE_LIMITED'
    WHEN 'Registration request not found' THEN 'REGISTRATION_NOT_FOUND'
    WHEN 'Registration already completed' THEN 'REGISTRATION_COMPLETED'
    WHEN 'Email not verified' THEN 'EMAIL_NOT_VERIFIED'
    WHEN 'Verification code expired' THEN 'CODE_EXPIRED'
    WHEN 'Verification expired' THEN 'VERIFICATION_EXPIRED'
    WHEN 'Too many failed attempts' THEN 'TOO_MANY_ATTEMPTS'
    WHEN 'Zu viele Fehlversuche. Bitte fordere einen neuen Code an.' THEN 'TOO_MANY_ATTEMPTS'
    WHEN 'Invalid verification code' THEN 'INVALID_CODE'
    WHEN 'Code ungültig oder abgelaufen' THEN 'INVALID_CODE'
    WHEN 'Reset-Anfrage ungültig oder abgelaufen' THEN 'RESET_EXPIRED'
    WHEN 'E-Mail oder Telefonnummer ist erforderlich' THEN 'IDENTIFIER_REQUIRED'
    WHEN 'E-Mail oder Telefonnummer ist ungültig' THEN 'IDENTIFIER_INVALID'
    WHEN 'First name, last name and organization name are required' THEN 'MISSING_FIELDS'
    WHEN 'First name and last name are required' THEN 'MISSING_FIELDS'
    WHEN 'Email or phone is required' THEN 'MISSING_FIELDS'
    WHEN 'Invalid color' THEN 'INVALID_COLOR'
    WHEN 'All legal documents must be accepted' THEN 'CONSENTS_MISSING'
    WHEN 'Organization not found' THEN 'ORGANIZATION_NOT_FOUND'
    WHEN 'Member not found' THEN 'MEMBER_NOT_FOUND'
    WHEN 'Invalid account type' THEN 'INVALID_ACCOUNT_TYPE'
    WHEN 'Account type does not match the organization' THEN 'INVALID_ACCOUNT_TYPE'
    WHEN 'Email does not match the registration' THEN 'REGISTRATION_MISMATCH'
    WHEN 'Password does not match the registration' THEN 'REGISTRATION_MISMATCH'
    WHEN 'Keine Berechtigung zum Anlegen von Mitgliedern' THEN 'FORBIDDEN'
    WHEN 'Keine Berechtigung für das Passwort dieses Mitglieds' THEN 'FORBIDDEN'
    WHEN 'Not a member of this organization' THEN 'FORBIDDEN'
    WHEN 'Unauthorized' THEN 'UNAUTHORIZED'
    ELSE CASE WHEN p_error ~ '^[A-Z][A-Z_]+$' THEN p_error ELSE 'REQUEST_FAILED' END
  END
$$;
